/*
 * Reads single members out of decoded JSON objects, converting between texts and numbers where the
 * kinds differ. The readers share one contract: absent or null returns true and leaves the output
 * untouched, a usable value fills it, and anything else sets an error naming the member's path and
 * returns false. Callers must therefore look at the output, not the result, to learn whether a
 * value was present.
 */
#include "ModelMapper.h"

namespace qv::rest::mapper {

// An empty path means the root value: the message shows it as ".", while the user-info entry keeps
// the empty string.
qv::Error invalidData(const QString& path, const QString& reason)
{
    return qv::Error(
        ErrorDomain, InvalidDataErrorCode,
        {{qv::Error::LocalizedDescriptionKey, QStringLiteral("Invalid JSON data: %1 at \"%2\"")
                                                  .arg(reason, path.isEmpty() ? QStringLiteral(".") : path)},
         {KeyPathKey, path}});
}

qv::Error missingInput()
{
    return qv::Error(ErrorDomain, MissingInputErrorCode,
                     {{qv::Error::LocalizedDescriptionKey, QStringLiteral("Invalid JSON data: no input")}});
}

// Joins with a dot except at the root: "policy" and "name" give "policy.name", an empty path gives
// "name".
QString memberPath(const QString& path, const QString& key)
{
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

// Scans the longest numeric prefix and converts just that slice. For " 2.5x" the start is 1 and
// the scan stops at 4, giving "2.5". A sign or point without digits gives 0, and so does a number
// too large for a double, because the conversion then reports failure.
double leadingNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    bool digits = false;
    while (i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
            ++i;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    // An exponent counts only when digits follow it.
    if (i < text.size() && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        // The scan looks ahead with a second index, so "3e+" leaves the first one after the 3 and
        // yields 3.
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            ++j;
        const qsizetype expStart = j;
        while (j < text.size() && text[j].unicode() >= '0' && text[j].unicode() <= '9')
            ++j;
        if (j > expStart)
            i = j;
    }
    bool ok = false;
    const double value = QStringView(text).mid(start, i - start).toDouble(&ok);
    return ok ? value : 0;
}

bool readText(const QJsonObject& o, const QString& key, const QString& path, std::optional<QString>& out,
              qv::Error* error)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (v.isString()) {
        out = v.toString();
        return true;
    }
    // Number also accepts Booleans, so true is read as "1"; arrays and objects fall through to the
    // error.
    if (const std::optional<Number> n = Number::fromJson(v)) {
        out = n->toString();
        return true;
    }
    setError(error, invalidData(memberPath(path, key), QStringLiteral("a text was expected")));
    return false;
}

bool readNumber(const QJsonObject& o, const QString& key, const QString& path, std::optional<Number>& out,
                qv::Error* error)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (const std::optional<Number> n = Number::fromJson(v)) {
        out = *n;
        return true;
    }
    if (v.isString()) {
        // The result is of kind Real even for whole text: "3" prints as 3 but does not compare
        // equal to the integer Number 3.
        out = Number(leadingNumber(v.toString()));
        return true;
    }
    setError(error, invalidData(memberPath(path, key), QStringLiteral("a number was expected")));
    return false;
}

bool readArray(const QJsonObject& o, const QString& key, const QString& path, std::optional<QJsonArray>& out,
               qv::Error* error)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return true;
    if (v.isArray()) {
        out = v.toArray();
        return true;
    }
    setError(error, invalidData(memberPath(path, key), QStringLiteral("an array was expected")));
    return false;
}

} // namespace qv::rest::mapper
