#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

// Helpers of the cloud client's families; not for other callers.
namespace RZCSynchronizerSupport {

// One path segment or query value, every character but the unreserved
// percent-encoded, so keys and cursors from the server cannot change the path.
QString percentEncodedSegment(const QString& text);
// An object as a QVariantMap, an array as a QVariantList; invalid for other
// JSON (errorText empty) or for bytes that are not JSON (errorText set).
QVariant parseJSON(const QByteArray& data, QString* errorText);
bool isMap(const QVariant& value);
bool isList(const QVariant& value);
// A date text of the server; invalid for anything else.
QDateTime parsedDate(const QVariant& value);

} // namespace RZCSynchronizerSupport
