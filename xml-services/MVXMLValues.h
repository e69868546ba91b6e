#pragma once

#include "MVGeneratedObject.h"

#include <QByteArrayView>
#include <optional>

// Text <-> value conversions shared by the record writer and readers.
namespace mvxml {

enum class DateResult { Ok, Unreadable, Unrepresentable };

// "yyyy-MM-ddTHH:mm:ss" or with a space; optional fraction; zone Z, +hh:mm,
// +hhmm or +hh (none: UTC).
DateResult parseDate(QByteArrayView text, QDateTime* out);
// Any ISO 8601 duration ("P1DT2H", "PT5M", "PT1.5S", "-P1D"), in seconds.
// Years and months count 365 and 30 days.
std::optional<double> parseDuration(QByteArrayView text);
// Base64 text (line breaks and blanks allowed between characters); none when
// it is not Base64.
std::optional<QByteArray> parseBase64(QByteArrayView text);
// "true"/"yes"/"1" and "false"/"no"/"0", any case.
std::optional<bool> parseBool(QByteArrayView text);
// The leading decimal number of a text in the view's type (0 when none).
QVariant leadingNumber(QByteArrayView text, MVScalar view);
// A value converted to the scalar view's type (a text gives its leading number).
QVariant numberForView(const QVariant& v, MVScalar view);

// The value a reader stores for an element or attribute text.
QVariant convertText(QByteArrayView text, const MVFieldRow& row, bool forListItem);
// convertText for a single number field, with the common forms read directly.
QVariant numberValue(QByteArrayView text, const MVFieldRow& row);

// Writer helpers.
QString numberText(const QVariant& number);
QString dateText(const QDateTime& date); // "yyyy-MM-dd HH:mm:ss", GMT
void appendEscaped(QString& out, const QString& text, bool attribute);
// Element text: a value made of CDATA sections (with plain text between them,
// as the kit's CDATA wrapping makes) keeps its sections; everything else is escaped.
void appendElementText(QString& out, const QString& text);

} // namespace mvxml
