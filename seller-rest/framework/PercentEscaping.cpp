/*
 * Escapes text for URLs by cutting it into runs, encoding each run as UTF-8 and writing every byte
 * that is not allowed as "%XX". The two public escapers differ only in the flag that decides
 * whether "/" and "?" stay. isDotSegment is a separate test because escaping leaves dots
 * unchanged.
 */
#include "PercentEscaping.h"

#include <QTextBoundaryFinder>

namespace qv::rest {

namespace {

constexpr qsizetype kRunLength = 50;

bool allowed(uchar c, bool pathSegment)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
        return true;
    case '/':
    case '?':
        return !pathSegment;
    default:
        return false;
    }
}

// Works on bytes, not characters: "é" is C3 A9 in UTF-8 and becomes "%C3%A9". The run must not end
// inside a surrogate pair, as half a pair has no valid UTF-8 form.
void escapeRun(QStringView run, bool pathSegment, QString& out)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = run.toUtf8();
    for (const char ch : utf8) {
        const uchar c = uchar(ch);
        if (allowed(c, pathSegment)) {
            out += QLatin1Char(char(c));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0xF]);
        }
    }
}

QString escape(const QString& text, bool pathSegment)
{
    QString out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    while (position < text.size()) {
        qsizetype end = std::min(position + kRunLength, text.size());
        // Widen to the end of the character the run would cut.
        if (end < text.size()) {
            // If a surrogate pair sits at units 49 and 50, the end moves from 50 to 51, so a run
            // can exceed kRunLength.
            characters.setPosition(end);
            if (!characters.isAtBoundary()) {
                const qsizetype next = characters.toNextBoundary();
                end = next < 0 ? text.size() : next;
            }
        }
        escapeRun(QStringView(text).mid(position, end - position), pathSegment, out);
        // The end is past the old position, so the loop finishes.
        position = end;
    }
    return out;
}

} // namespace

QString percentEscapedStringFromString(const QString& text)
{
    return escape(text, false);
}

QString percentEscapedPathSegment(const QString& text)
{
    return escape(text, true);
}

bool isDotSegment(const QString& text)
{
    return text == QLatin1String(".") || text == QLatin1String("..");
}

} // namespace qv::rest
