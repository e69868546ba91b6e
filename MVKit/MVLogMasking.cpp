/*
 * Masks token values in text bound for the logs. Text that parses as a JSON object or array is
 * masked on the parsed tree; other text goes through regular expressions for JSON fragments, XML
 * and form fields.
 */
#include "MVLogMasking.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

bool isTokenName(const QString& name)
{
    return name.contains(QLatin1String("token"), Qt::CaseInsensitive);
}

QJsonValue masked(const QJsonValue& v)
{
    if (v.isObject()) {
        QJsonObject o = v.toObject();
        // A matching name replaces its whole value, even an object or array; other values are
        // searched further down.
        for (auto it = o.begin(); it != o.end(); ++it)
            it.value() = isTokenName(it.key()) ? QJsonValue(MVLogMaskedValue) : masked(it.value());
        return o;
    }
    if (v.isArray()) {
        QJsonArray a = v.toArray();
        for (auto it = a.begin(); it != a.end(); ++it)
            *it = masked(*it);
        return a;
    }
    return v;
}

QString maskText(QString text)
{
    using RE = QRegularExpression;
    // The alternation steps over escaped pairs, so a \" inside the value does not end the match
    // early.
    static const RE jsonString(QStringLiteral(R"re(("[^"]*token[^"]*"\s*:\s*)"(?:[^"\\]|\\.)*")re"),
                               RE::CaseInsensitiveOption);
    // Takes unquoted values: "token": 12 becomes "token": "(masked)". The lookahead leaves quoted
    // values to the pattern above.
    static const RE jsonOther(QStringLiteral(R"re(("[^"]*token[^"]*"\s*:\s*)(?!")[^,}\]\s]+)re"),
                              RE::CaseInsensitiveOption);
    // The back reference ties the closing tag to the opening one; attributes are put back
    // unchanged.
    static const RE xml(QStringLiteral(R"re(<([\w:.-]*token[\w:.-]*)(\s[^>]*)?>[^<]*</\1\s*>)re"),
                        RE::CaseInsensitiveOption);
    // In "?a=1&access_token=xyz&b=2" only "xyz" is replaced, as the value ends at "&", ";" or
    // white space.
    static const RE form(QStringLiteral(R"re((^|[?&;\s])([\w.%-]*token[\w.%-]*)=[^&;\s]*)re"),
                         RE::CaseInsensitiveOption);
    text.replace(jsonString, QStringLiteral("\\1\"") + MVLogMaskedValue + QStringLiteral("\""));
    text.replace(jsonOther, QStringLiteral("\\1\"") + MVLogMaskedValue + QStringLiteral("\""));
    text.replace(xml, QStringLiteral("<\\1\\2>") + MVLogMaskedValue + QStringLiteral("</\\1>"));
    text.replace(form, QStringLiteral("\\1\\2=") + MVLogMaskedValue);
    return text;
}

} // namespace

QString MVMaskTokensForLog(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError && (doc.isObject() || doc.isArray())) {
        const QJsonValue v = masked(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
        const QJsonDocument out = v.isObject() ? QJsonDocument(v.toObject()) : QJsonDocument(v.toArray());
        // The JSON is written anew, so its spacing can differ from the input.
        return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
    }
    return maskText(QString::fromUtf8(text));
}

QString MVMaskTokensForLog(const QString& text)
{
    return MVMaskTokensForLog(text.toUtf8());
}
