#pragma once

#include "Number.h"

#include <platform/Error.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// The JSON model mapper the generated models are built on: reading one field
// of a decoded JSON object by its kind, and the errors of a construction.
namespace qv::rest::mapper {

inline const QString ErrorDomain = QStringLiteral("SellerRESTModelErrorDomain");
enum ErrorCode : int
{
    InvalidDataErrorCode = 1, // not an object, or a member of the wrong kind
    MissingInputErrorCode = 2,
};
// User-info key: the path of the member that failed ("policy.warnings[0]").
inline const QString KeyPathKey = QStringLiteral("SellerRESTModelKeyPath");

qv::Error invalidData(const QString& path, const QString& reason);
qv::Error missingInput();
QString memberPath(const QString& path, const QString& key);

// Each reader leaves the field unset for an absent member or a JSON null and
// answers false (with the error) when the construction must fail.

// Text: a text as it is; a number as its plain decimal text (a Boolean "1" or "0").
bool readText(const QJsonObject& o, const QString& key, const QString& path, std::optional<QString>& out,
              qv::Error* error);
// Number: a number or Boolean as it is; a text as the number it starts with,
// read with "." as the decimal point (0 when it starts with none).
bool readNumber(const QJsonObject& o, const QString& key, const QString& path, std::optional<Number>& out,
                qv::Error* error);
// Plain array: the elements as decoded.
bool readArray(const QJsonObject& o, const QString& key, const QString& path, std::optional<QJsonArray>& out,
               qv::Error* error);

// The number a text starts with ("3" -> 3, " 2.5x" -> 2.5, "x" -> 0).
double leadingNumber(const QString& text);

// Model: an object builds the nested model; anything else, or a nested
// construction that fails, leaves the field unset and is no error.
template <class T>
void readModel(const QJsonObject& o, const QString& key, const QString& path, std::optional<T>& out)
{
    const QJsonValue v = o.value(key);
    if (!v.isObject())
        return;
    out = T::fromJsonAt(v, memberPath(path, key), nullptr);
}

template <class T>
bool appendModels(const QJsonArray& array, const QString& path, QList<T>& out, qv::Error* error)
{
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonValue element = array.at(i);
        const QString at = QStringLiteral("%1[%2]").arg(path).arg(i);
        if (element.isObject()) {
            std::optional<T> model = T::fromJsonAt(element, at, error);
            if (!model)
                return false;
            out.append(std::move(*model));
        } else if (element.isArray()) {
            // Nested arrays give their models in their place.
            if (!appendModels(element.toArray(), at, out, error))
                return false;
        }
        // Texts, numbers and nulls are left out.
    }
    return true;
}

// Array of a model: must be an array; its objects become models in order.
template <class T>
bool readModelArray(const QJsonObject& o, const QString& key, const QString& path,
                    std::optional<QList<T>>& out, qv::Error* error)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    const QString at = memberPath(path, key);
    if (!v.isArray()) {
        setError(error, invalidData(at, QStringLiteral("an array was expected")));
        return false;
    }
    QList<T> list;
    if (!appendModels(v.toArray(), at, list, error))
        return false;
    out = std::move(list);
    return true;
}

template <class T> QJsonArray modelArrayToJson(const QList<T>& list)
{
    QJsonArray out;
    for (const T& m : list)
        out.append(m.toJson());
    return out;
}

} // namespace qv::rest::mapper
