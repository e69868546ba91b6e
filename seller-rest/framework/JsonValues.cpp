/*
 * Converts between JSON bytes, JSON values, variants and text. decodeJson tries the bytes as they
 * stand and, if that fails, once more as the single element of an array; compactJson uses the same
 * wrapping in reverse to print a scalar. describe tests a variant's type in a fixed order, handing
 * numbers to Number and structured values to compactJson. A JSON null has two variant forms, and
 * isJsonNull accepts both. No state is kept between calls.
 */
#include "JsonValues.h"

#include "ISO8601.h"
#include "Number.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv::rest {

std::optional<QJsonValue> decodeJson(const QByteArray& bytes, qv::Error* error)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
    if (parse.error == QJsonParseError::NoError) {
        // Success overwrites the caller's error with an empty one, so a stale error from an
        // earlier call does not survive.
        setError(error, qv::Error());
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    // A lone scalar: Qt reads only objects and arrays at the top level, so
    // read it as the one element of an array. Exactly one element, so that
    // "1,2" or "1],[2" stay errors.
    QJsonParseError wrappedParse{};
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + bytes + ']', &wrappedParse);
    // Empty input wraps to "[]", whose size is 0, so it stays an error.
    if (wrappedParse.error == QJsonParseError::NoError && wrapped.isArray() && wrapped.array().size() == 1) {
        const QJsonValue v = wrapped.array().at(0);
        if (!v.isArray() && !v.isObject()) {
            setError(error, qv::Error());
            return v;
        }
    }
    // The message and offset come from the first parse, so the offset counts in the caller's bytes
    // and is not shifted by the added bracket.
    setError(error,
             qv::Error(JSONReadingErrorDomain, JSONReadingErrorCode,
                       {{qv::Error::LocalizedDescriptionKey,
                         QStringLiteral("The data couldn't be read because it isn't in the correct format.")},
                        {QStringLiteral("NSDebugDescription"),
                         QStringLiteral("%1 at offset %2").arg(parse.errorString()).arg(parse.offset)}}));
    return std::nullopt;
}

QString compactJson(const QJsonValue& value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // QJsonDocument holds only an array or an object, so a scalar is printed inside an array and
    // the brackets are cut off: 5 becomes "[5]", then "5".
    const QByteArray one = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(one.mid(1, one.size() - 2));
}

QVariant jsonNull()
{
    return QVariant::fromValue(nullptr);
}

bool isJsonNull(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<std::nullptr_t>())
        return true;
    return value.metaType() == QMetaType::fromType<QJsonValue>() && value.value<QJsonValue>().isNull();
}

QString describe(const QVariant& value)
{
    if (!value.isValid())
        return QStringLiteral("(null)");
    if (value.metaType() == QMetaType::fromType<QString>())
        return value.toString();
    // This must precede the JSON branches: a Boolean, plain or inside a QJsonValue, becomes "1" or
    // "0" here, where compactJson would give "true" or "false".
    if (const std::optional<Number> n = Number::fromVariant(value))
        return n->toString();
    if (value.metaType() == QMetaType::fromType<QDateTime>())
        return writeISO8601(value.toDateTime(), std::nullopt);
    if (value.metaType() == QMetaType::fromType<QByteArray>())
        return QString::fromUtf8(value.toByteArray());
    if (isJsonNull(value))
        return QStringLiteral("null");
    if (value.metaType() == QMetaType::fromType<QJsonValue>()) {
        const QJsonValue v = value.value<QJsonValue>();
        // A text held as a JSON value loses its quotes; texts nested in a collection keep theirs.
        return v.isString() ? v.toString() : compactJson(v);
    }
    if (value.metaType() == QMetaType::fromType<QJsonObject>())
        return compactJson(value.toJsonObject());
    if (value.metaType() == QMetaType::fromType<QJsonArray>())
        return compactJson(value.toJsonArray());
    const QJsonValue asJson = QJsonValue::fromVariant(value);
    if (!asJson.isNull() && !asJson.isUndefined())
        return compactJson(asJson);
    return value.toString();
}

} // namespace qv::rest
