/*
 * Turns response bytes or decoded JSON into the result type that a type name asks for. deserialize
 * is the centre: it decodes the bytes, then picks a branch by name, and the array and dictionary
 * branches call it again for each element with the inner type name, so nested types resolve by
 * recursion. Between these steps values travel as a QJsonValue inside a QVariant, which keeps them
 * from being decoded twice. An invalid QVariant means no result; whether that is a failure shows
 * in the error out-parameter.
 */
#pragma once

#include "Assertions.h"
#include "ISO8601.h"
#include "JsonValues.h"
#include "Number.h"
#include "Object.h"
#include "ResponseDeserializer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringDecoder>

namespace qv::rest {

namespace detail {

// The value as a decoded JSON value (for values handed over decoded).
inline QJsonValue asJson(const QVariant& value)
{
    // The JSON types are unpacked directly; other variants go through Qt's general conversion. No
    // value becomes Undefined, which is neither null nor an array, object or string, so the type
    // checks of the callers turn it down.
    if (value.metaType() == QMetaType::fromType<QJsonValue>())
        return value.value<QJsonValue>();
    if (value.metaType() == QMetaType::fromType<QJsonObject>())
        return value.toJsonObject();
    if (value.metaType() == QMetaType::fromType<QJsonArray>())
        return value.toJsonArray();
    if (!value.isValid())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonValue::fromVariant(value);
}

// Wraps the value so that its type in the variant is QJsonValue. asJson then gives it back
// unchanged, and deserialize does not take a text element for undecoded bytes.
inline QVariant jsonVariant(const QJsonValue& value)
{
    return QVariant::fromValue(value);
}

} // namespace detail

template <class P>
ResponseDeserializer<P>::ResponseDeserializer()
    : m_numberFormatter(QLocale::c()), m_primitiveTypes{QStringLiteral("NSString"), QStringLiteral("NSDate"),
                                                        QStringLiteral("NSNumber")},
      m_basicReturnTypes{QStringLiteral("NSObject"), QStringLiteral("id")}, m_dataReturnTypes{QStringLiteral(
                                                                                "NSData")},
      m_arrayOfModels(QStringLiteral("NSArray<(.+)>"), QRegularExpression::CaseInsensitiveOption),
      m_arrayOfPrimitives(QStringLiteral("NSArray\\* /\\* (.+) \\*/"),
                          QRegularExpression::CaseInsensitiveOption),
      m_dict(QStringLiteral("NSDictionary\\* /\\* (.+?), (.+) \\*/"),
             QRegularExpression::CaseInsensitiveOption),
      m_dictModels(QStringLiteral("NSDictionary\\<(.+?), (.+)*\\>"),
                   QRegularExpression::CaseInsensitiveOption)
{
    // Makes "1,234" fail as a number instead of being read as 1234.
    m_numberFormatter.setNumberOptions(QLocale::RejectGroupSeparator);
}

// The name tests run from exact names to patterns to model classes, and the first match decides.
// An empty name or a missing value gives nothing and leaves the error untouched.
template <class P>
QVariant ResponseDeserializer<P>::deserialize(const QVariant& input, const QString& className,
                                              qv::Error* error) const
{
    if (!input.isValid() || className.isEmpty())
        return QVariant();
    QString type = className;
    if (type.endsWith(QLatin1Char('*')))
        type.chop(1);
    // Has to come before decoding: raw data is handed back as it came, even if the bytes happen to
    // spell JSON or null.
    if (m_dataReturnTypes.contains(type))
        return input;

    QJsonValue value;
    if (input.metaType() == QMetaType::fromType<QByteArray>()) {
        const QByteArray bytes = input.toByteArray();
        qv::Error decodeError;
        if (const std::optional<QJsonValue> decoded = decodeJson(bytes, &decodeError)) {
            value = *decoded;
            if (value.isNull())
                return QVariant();
        } else {
            // Stored before the text is tried and not cleared when that succeeds. Callers must
            // therefore judge success by the result, not by the absence of an error.
            setError(error, decodeError);
            // Not JSON: the text itself, when the bytes are UTF-8.
            QStringDecoder utf8(QStringDecoder::Utf8);
            // Decoding happens while the QString is made, so hasError tells something only after
            // this line. Bytes that are not UTF-8 give nothing and keep the JSON error.
            const QString text = utf8.decode(bytes);
            if (utf8.hasError())
                return QVariant();
            value = QJsonValue(text);
        }
    } else {
        // Elements of arrays and dictionaries arrive this way, already decoded. A null ends here
        // without an error, and the container decides what it means.
        value = detail::asJson(input);
        if (value.isNull())
            return QVariant();
    }

    // These names ask for no particular shape, so the JSON value is returned unconverted.
    if (m_basicReturnTypes.contains(type))
        return detail::jsonVariant(value);
    if (m_primitiveTypes.contains(type))
        return deserializePrimitiveValue(detail::jsonVariant(value), type, error);

    // Only the captured inner name is passed on; the array branch applies it to each element.
    const QRegularExpressionMatch arrayOfModels = m_arrayOfModels.match(type);
    if (arrayOfModels.hasMatch())
        return deserializeArrayValue(detail::jsonVariant(value), arrayOfModels.captured(1), error);
    const QRegularExpressionMatch arrayOfPrimitives = m_arrayOfPrimitives.match(type);
    if (arrayOfPrimitives.hasMatch())
        return deserializeArrayValue(detail::jsonVariant(value), arrayOfPrimitives.captured(1), error);
    const QRegularExpressionMatch dict = m_dict.match(type);
    if (dict.hasMatch())
        return deserializeDictionaryValue(detail::jsonVariant(value), dict.captured(2), error);
    const QRegularExpressionMatch dictModels = m_dictModels.match(type);
    if (dictModels.hasMatch())
        return deserializeDictionaryValue(detail::jsonVariant(value), dictModels.captured(2), error);

    // Names that fit nothing above are looked up among the model classes of the prefix. A model
    // that cannot be built gives nothing, and create receives the out-parameter for its error.
    if (const ModelClass<P>* model = Object<P>::classNamed(type)) {
        const ObjectPtr<P> built = model->create(value, error);
        return built ? modelVariant<P>(built) : QVariant();
    }
    // The name is neither built in, nor a container, nor a known model; the error carries both the
    // name and the response.
    setError(error, unknownResponseErrorWithExpectedType(type, detail::jsonVariant(value)));
    return QVariant();
}

// Converts all elements or returns nothing: there is no partial array when an element fails.
// Anything other than a JSON array is a type mismatch, and a single object is not wrapped into
// one.
template <class P>
QVariant ResponseDeserializer<P>::deserializeArrayValue(const QVariant& input, const QString& innerType,
                                                        qv::Error* error) const
{
    const QJsonValue value = detail::asJson(input);
    if (!value.isArray()) {
        setError(error, typeMismatchErrorWithExpectedType(QStringLiteral("NSArray"), input));
        return QVariant();
    }
    QVariantList out;
    for (const QJsonValue element : value.toArray()) {
        const QVariant v = deserialize(detail::jsonVariant(element), innerType, error);
        if (v.isValid()) {
            out.append(v);
            continue;
        }
        // No result for an element that is not null ends the whole array; the error, if there is
        // one, comes from the inner call.
        if (!element.isNull())
            return QVariant();
        // By default nulls are left out, so [1, null, 2] read as numbers gives two elements and
        // later positions move up. With the flag set, the same input fails.
        if (m_treatNullAsError) {
            setError(error, emptyValueOccurredError());
            return QVariant();
        }
    }
    return out;
}

// Works like the array case, with the keys kept as they are. The key type in the type name is not
// used, since JSON keys are always text.
template <class P>
QVariant ResponseDeserializer<P>::deserializeDictionaryValue(const QVariant& input, const QString& valueType,
                                                             qv::Error* error) const
{
    const QJsonValue value = detail::asJson(input);
    if (!value.isObject()) {
        setError(error, typeMismatchErrorWithExpectedType(QStringLiteral("NSDictionary"), input));
        return QVariant();
    }
    QVariantMap out;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue element = it.value();
        const QVariant v = deserialize(detail::jsonVariant(element), valueType, error);
        if (v.isValid()) {
            out.insert(it.key(), v);
            continue;
        }
        if (!element.isNull())
            return QVariant();
        // By default a null value drops its key: {"a": 1, "b": null} read as numbers holds only
        // "a".
        if (m_treatNullAsError) {
            setError(error, emptyValueOccurredError());
            return QVariant();
        }
    }
    return out;
}

// Handles the three names in m_primitiveTypes. Text is the lenient case, while dates and numbers
// report a mismatch for what they cannot read.
template <class P>
QVariant ResponseDeserializer<P>::deserializePrimitiveValue(const QVariant& input, const QString& className,
                                                            qv::Error* error) const
{
    const QJsonValue value = detail::asJson(input);
    if (className == QLatin1String("NSString")) {
        if (value.isString())
            return value.toString();
        // Values that are not text are still accepted: what Number can take is written as a
        // number, and the rest, such as arrays and objects, is described. This branch sets no
        // error.
        if (const std::optional<Number> n = Number::fromJson(value))
            return n->toString();
        return describe(input);
    }
    if (className == QLatin1String("NSDate"))
        return deserializeDateValue(input, error);
    if (className == QLatin1String("NSNumber")) {
        if (const std::optional<Number> n = Number::fromJson(value))
            return QVariant::fromValue(*n);
        // Numbers sent as text are accepted as well, and "true" and "false" in any letter case
        // become Booleans.
        if (value.isString()) {
            const QString text = value.toString();
            const QString lower = text.toLower();
            if (lower == QLatin1String("true"))
                return QVariant::fromValue(Number(true));
            if (lower == QLatin1String("false"))
                return QVariant::fromValue(Number(false));
            bool ok = false;
            // Whole numbers are tried first so that large ones keep all their digits. "1.5" fails
            // here and is read as a real number below, and so is "9223372036854775808", which is
            // one too large for 64 bits.
            const qlonglong whole = m_numberFormatter.toLongLong(text, &ok);
            if (ok)
                return QVariant::fromValue(Number(qint64(whole)));
            const double real = m_numberFormatter.toDouble(text, &ok);
            if (ok)
                return QVariant::fromValue(Number(real));
            // Empty text counts as no value: nothing is returned and no error is set, whereas
            // "abc" goes on to the mismatch below.
            if (text.isEmpty())
                return QVariant();
        }
        setError(error, typeMismatchErrorWithExpectedType(QStringLiteral("NSNumber"), input));
        return QVariant();
    }
    // deserialize passes only the three names handled above, so this answers a direct call with
    // some other name.
    setError(error, typeMismatchErrorWithExpectedType(className, input));
    return QVariant();
}

// Accepts text only; a JSON number is a type mismatch, not a time stamp. Empty text gives nothing
// without an error, as it does for numbers.
template <class P>
QVariant ResponseDeserializer<P>::deserializeDateValue(const QVariant& input, qv::Error* error) const
{
    const QJsonValue value = detail::asJson(input);
    if (value.isString()) {
        const QString text = value.toString();
        const QDateTime date = readISO8601(text);
        if (date.isValid())
            return date;
        if (text.isEmpty())
            return QVariant();
    }
    setError(error, typeMismatchErrorWithExpectedType(QStringLiteral("NSDate"), input));
    return QVariant();
}

// The code equals the prefix's TypeMismatchErrorCode constant in Prefix.h, and the domain comes
// from its traits. Callers may compare against those constants, so the values must change
// together. The response fills the first placeholder and the type the second.
template <class P>
qv::Error ResponseDeserializer<P>::typeMismatchErrorWithExpectedType(const QString& expected,
                                                                     const QVariant& data)
{
    return qv::Error::withDescription(
        QString::fromLatin1(P::DeserializationErrorDomain), 143553,
        localizedText("Received response [%@] is not an object of type %@", {describe(data), expected}));
}

// Used by both containers when nulls count as errors; it names neither the key nor the position.
// The code matches EmptyValueOccurredErrorCode of the prefix.
template <class P> qv::Error ResponseDeserializer<P>::emptyValueOccurredError()
{
    return qv::Error::withDescription(
        QString::fromLatin1(P::DeserializationErrorDomain), 143509,
        localizedText("Received response contains null value in dictionary or array response"));
}

// Here the type comes first and the response second, the reverse of the mismatch text. The code
// matches UnknownResponseObjectErrorCode of the prefix.
template <class P>
qv::Error ResponseDeserializer<P>::unknownResponseErrorWithExpectedType(const QString& expected,
                                                                        const QVariant& data)
{
    return qv::Error::withDescription(
        QString::fromLatin1(P::DeserializationErrorDomain), 143528,
        localizedText("Unknown response expected type %@ [response: %@]", {expected, describe(data)}));
}

} // namespace qv::rest
