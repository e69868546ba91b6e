#pragma once

#include <platform/Error.h>

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QVariant>
#include <optional>

namespace qv::rest {

// The error of JSON bytes that do not decode (the platform's JSON reading
// error: domain "NSCocoaErrorDomain", code 3840).
inline const QString JSONReadingErrorDomain = QStringLiteral("NSCocoaErrorDomain");
inline constexpr qint64 JSONReadingErrorCode = 3840;

// Decodes JSON bytes whose top level may also be a lone number, text,
// Boolean or null. Nothing, with the error, when they are not JSON.
std::optional<QJsonValue> decodeJson(const QByteArray& bytes, qv::Error* error);

// The compact JSON text of a value (objects and arrays as they are, a
// scalar as its JSON literal).
QString compactJson(const QJsonValue& value);

// The "%@" text of a value as it goes into a query, a path or a message:
// texts as they are, numbers as plain decimal text (Booleans "1" and "0"),
// dates in ISO 8601, collections and JSON values as compact JSON.
QString describe(const QVariant& value);

// The JSON null as a variant (a null in a body or a parameter list).
QVariant jsonNull();
bool isJsonNull(const QVariant& value);

} // namespace qv::rest
