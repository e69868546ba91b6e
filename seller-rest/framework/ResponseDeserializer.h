#pragma once

#include <platform/Error.h>

#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qv::rest {

// Turns the bytes of an answer into the result type an endpoint names
// (ERACResponseDeserializer and its twins). Type names are those of the
// endpoints: "NSString" (text, a QString), "NSNumber" (a Number), "NSDate"
// (a QDateTime in UTC), "NSData" (the raw bytes), "NSObject" and "id" (the
// decoded JSON value, a QJsonValue; an answer that is no JSON as its text),
// "NSArray<T>" and "NSArray* /* T */" (a QVariantList), "NSDictionary* /* K,
// V */" and "NSDictionary<K, V>" (a QVariantMap), or a model class name (a
// shared pointer to the model, ObjectPtr<P>). A trailing "*" is dropped.
// Stateless while it works; any thread.
template <class P> class ResponseDeserializer
{
public:
    ResponseDeserializer();
    virtual ~ResponseDeserializer() = default;

    // value: raw bytes (QByteArray) or an already decoded JSON value. Nothing
    // without an error for no value, no type name or the JSON null; nothing
    // with the error when it does not fit. A failed JSON decoding leaves its
    // error in the out-parameter even when the text then gives a result.
    virtual QVariant deserialize(const QVariant& value, const QString& className, qv::Error* error) const;

    QVariant deserializeDictionaryValue(const QVariant& value, const QString& valueType,
                                        qv::Error* error) const;
    QVariant deserializeArrayValue(const QVariant& value, const QString& innerType, qv::Error* error) const;
    QVariant deserializePrimitiveValue(const QVariant& value, const QString& className,
                                       qv::Error* error) const;
    QVariant deserializeDateValue(const QVariant& value, qv::Error* error) const;

    static qv::Error typeMismatchErrorWithExpectedType(const QString& expected, const QVariant& data);
    static qv::Error emptyValueOccurredError();
    static qv::Error unknownResponseErrorWithExpectedType(const QString& expected, const QVariant& data);

    bool treatNullAsError() const { return m_treatNullAsError; }
    void setTreatNullAsError(bool treat) { m_treatNullAsError = treat; }
    // Reads number texts; "." is the decimal point whatever the user's locale.
    const QLocale& numberFormatter() const { return m_numberFormatter; }
    void setNumberFormatter(const QLocale& locale) { m_numberFormatter = locale; }
    const QStringList& primitiveTypes() const { return m_primitiveTypes; }
    const QStringList& basicReturnTypes() const { return m_basicReturnTypes; }
    const QStringList& dataReturnTypes() const { return m_dataReturnTypes; }
    const QRegularExpression& arrayOfModelsPatExpression() const { return m_arrayOfModels; }
    const QRegularExpression& arrayOfPrimitivesPatExpression() const { return m_arrayOfPrimitives; }
    const QRegularExpression& dictPatExpression() const { return m_dict; }
    const QRegularExpression& dictModelsPatExpression() const { return m_dictModels; }

private:
    bool m_treatNullAsError = false;
    QLocale m_numberFormatter;
    QStringList m_primitiveTypes;
    QStringList m_basicReturnTypes;
    QStringList m_dataReturnTypes;
    QRegularExpression m_arrayOfModels;
    QRegularExpression m_arrayOfPrimitives;
    QRegularExpression m_dict;
    QRegularExpression m_dictModels;
};

} // namespace qv::rest
