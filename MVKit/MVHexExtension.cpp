#include "MVHexExtension.h"

#include <platform/Assert.h>

namespace MVHexExtension {

QByteArray dataWithHexString(const QString& text)
{
    QString digits;
    scanAllHexCharactersIntoString(text, &digits);
    if (digits.isEmpty() || digits.size() % 2 != 0)
        return {};
    QByteArray out;
    out.reserve(digits.size() / 2);
    for (qsizetype i = 0; i < digits.size(); i += 2)
        out.append(char(valueForHexCharacter(digits.at(i)) << 4 | valueForHexCharacter(digits.at(i + 1))));
    return out;
}

QString hexString(const QByteArray& data)
{
    return QString::fromLatin1(data.toHex());
}

bool scanAllCharactersFromSet(const QString& scanned, const QString& characterSet, QString* stringValue)
{
    QV_ASSERT_PARAM(stringValue, "NULL != stringValue");
    QString collected;
    bool found = false;
    bool inRun = false;
    for (QChar c : scanned) {
        const bool member = characterSet.contains(c);
        if (member) {
            collected.append(c);
            if (!inRun)
                found = true;
        }
        inRun = member;
    }
    *stringValue = collected;
    return found;
}

bool scanAllHexCharactersIntoString(const QString& scanned, QString* stringValue)
{
    return scanAllCharactersFromSet(scanned, QStringLiteral("0123456789abcdefABCDEF"), stringValue);
}

QString stringByRemovingCarriageReturnAndLineFeed(const QString& text)
{
    QString r = text;
    r.remove(QLatin1Char('\n'));
    r.remove(QLatin1Char('\r'));
    return r;
}

QString cleanString(const QString& text)
{
    QString r = text;
    r.remove(QLatin1Char(' '));
    r.remove(QLatin1Char('\t'));
    return stringByRemovingCarriageReturnAndLineFeed(r);
}

int valueForHexCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    qv::raiseAssertion(QStringLiteral("non hex character in valueForHexCharacter()"));
}

} // namespace MVHexExtension

QString* MVCreateCleanString(const QString* text)
{
    if (!text)
        return nullptr;
    QString* r = new QString(*text);
    r->remove(QLatin1Char(' '));
    r->remove(QLatin1Char('\t'));
    return r;
}
