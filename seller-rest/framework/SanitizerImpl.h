/*
 * Converts loosely typed call arguments into values that can be written as JSON or as parameter
 * text, and picks header values from lists of media types. Both converters test the variant's
 * exact type from the top down, so the first matching branch decides, and a value that no branch
 * takes ends in the exception of raiseInvalid(). Nested lists are handled by recursion, and dates
 * in both go through dateToString(), which gives bodies and parameters one format. The header
 * methods share one JSON test built on the stored expression.
 */
#pragma once

#include "Assertions.h"
#include "Configuration.h"
#include "ISO8601.h"
#include "JsonValues.h"
#include "Number.h"
#include "Object.h"
#include "QueryParamCollection.h"
#include "Sanitizer.h"

#include <QJsonArray>
#include <QJsonObject>

namespace qv::rest {

template <class P>
Sanitizer<P>::Sanitizer()
    : m_jsonHeaderTypeExpression(QStringLiteral("(.*)application(.*)json(.*)"),
                                 QRegularExpression::CaseInsensitiveOption)
{
}

template <class P> void Sanitizer<P>::raiseInvalid(const QVariant& object)
{
    // A value whose description is empty is named by its type instead, so a QUrl would read
    // "<QUrl>"; a null type name becomes "<null>".
    QString description = describe(object);
    if (description.isEmpty())
        description =
            QStringLiteral("<%1>").arg(QString::fromLatin1(object.typeName() ? object.typeName() : "null"));
    throw InvalidObjectArgumentException(
        QStringLiteral("*** The argument object: %1 is invalid").arg(description));
}

template <class P> QVariant Sanitizer<P>::sanitizeForSerialization(const QVariant& object) const
{
    if (!object.isValid())
        return QVariant();
    const QMetaType type = object.metaType();
    if (type == QMetaType::fromType<QString>() || Number::fromVariant(object) ||
        type == QMetaType::fromType<QueryParamCollection<P>>() || isJsonNull(object) ||
        type == QMetaType::fromType<QJsonValue>() || type == QMetaType::fromType<QJsonObject>() ||
        type == QMetaType::fromType<QJsonArray>())
        return object;
    if (type == QMetaType::fromType<QDateTime>())
        return dateToString(object.toDateTime());
    // QVariant treats QStringList as a type apart from QVariantList, hence a branch of its own.
    // Copying it into a QVariantList lets both kinds of list leave in one shape.
    if (type == QMetaType::fromType<QStringList>()) {
        QVariantList out;
        for (const QString& text : object.toStringList())
            out.append(text);
        return out;
    }
    if (type == QMetaType::fromType<QVariantList>()) {
        QVariantList out;
        for (const QVariant& element : object.toList()) {
            // An element that gives nothing is skipped and later ones move up: [1, nothing, "a"]
            // becomes [1, "a"]. A JSON null is a valid value and keeps its place.
            const QVariant v = sanitizeForSerialization(element);
            if (v.isValid())
                out.append(v);
        }
        return out;
    }
    if (type == QMetaType::fromType<QVariantMap>()) {
        QVariantMap out;
        const QVariantMap map = object.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            const QVariant v = sanitizeForSerialization(it.value());
            if (v.isValid())
                out.insert(it.key(), v);
        }
        return out;
    }
    if (const ObjectPtr<P> model = modelFromVariant<P>(object))
        return model->toDictionary().toVariantMap();
    raiseInvalid(object);
}

template <class P> QString Sanitizer<P>::parameterToString(const QVariant& param) const
{
    const QMetaType type = param.metaType();
    if (type == QMetaType::fromType<QString>())
        return param.toString();
    if (const std::optional<Number> n = Number::fromVariant(param))
        return n->toString();
    if (type == QMetaType::fromType<QDateTime>())
        return dateToString(param.toDateTime());
    if (type == QMetaType::fromType<QStringList>())
        return param.toStringList().join(QLatin1Char(','));
    // An inner list is already joined when the outer one joins it, so ["a", ["b", 2]] gives
    // "a,b,2".
    if (type == QMetaType::fromType<QVariantList>()) {
        QStringList parts;
        for (const QVariant& element : param.toList())
            parts << parameterToString(element);
        return parts.join(QLatin1Char(','));
    }
    raiseInvalid(param);
}

template <class P> QString Sanitizer<P>::dateToString(const QDateTime& date)
{
    return writeISO8601(date, DefaultConfiguration<P>::sharedConfig()->serializationTimeZone());
}

template <class P> bool Sanitizer<P>::isJsonMimeType(const QString& type) const
{
    // The match is not anchored. With the default expression "application/hal+json; charset=utf-8"
    // counts as JSON, while "text/json" does not, as it lacks "application".
    return m_jsonHeaderTypeExpression.match(type).hasMatch();
}

template <class P> QString Sanitizer<P>::selectHeaderAccept(const QStringList& accepts) const
{
    QStringList kept;
    for (const QString& type : accepts) {
        // Returning here drops the types kept so far: {"text/csv", "application/json"} gives
        // "application/json" alone.
        if (isJsonMimeType(type))
            return QStringLiteral("application/json");
        kept << type.toLower();
    }
    return kept.join(QStringLiteral(", "));
}

template <class P> QString Sanitizer<P>::selectHeaderContentType(const QStringList& contentTypes) const
{
    if (contentTypes.isEmpty())
        return QStringLiteral("application/json");
    for (const QString& type : contentTypes) {
        if (isJsonMimeType(type))
            return QStringLiteral("application/json");
    }
    return contentTypes.first().toLower();
}

} // namespace qv::rest
