#include "RZCJSONParser.h"

#include <MVKit/MVErrorExtensions.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

namespace {

// The text in the first of UTF-8, ISO Latin 1 and ASCII that reads the
// bytes whole; null when none gives a text.
QString decodedText(const QByteArray& data)
{
    for (const auto encoding : {QStringConverter::Utf8, QStringConverter::Latin1}) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        const QString text = decoder.decode(data);
        if (!decoder.hasError() && !text.isEmpty())
            return text;
    }
    // Latin 1 reads any bytes, so only empty data reaches here, where ASCII
    // gives no text either.
    return QString();
}

} // namespace

std::optional<QStringList> RZCJSONParser::recommendationsFromJSONData(const QByteArray& data, qv::Error* error)
{
    const QString text = decodedText(data);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.isEmpty() ? data : text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qv::setError(error, mv_errorWithLocalizedDescription(parseError.errorString()));
        return std::nullopt;
    }
    if (!document.isArray())
        return std::nullopt;
    const QJsonArray answer = document.array();
    if (answer.size() < 2 || !answer.at(1).isArray())
        return std::nullopt;
    QStringList recommendations;
    for (const QJsonValue& entry : answer.at(1).toArray()) {
        if (entry.isString())
            recommendations.append(entry.toString());
    }
    return recommendations;
}
