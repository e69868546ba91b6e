/*
 * Turns one string into another, or into a number, list or map, mostly without shared state. The
 * removing functions hand a predicate to stringByRemoving, and the URL encoders call
 * percentEncoded with different sets of characters left alone. URLParameters decodes through
 * stringByReplacingURLPercentEscapes what stringByAppendingURLParametersFromDictionary encodes,
 * and stringByUnwrappingCData undoes cdataString. A few functions reach outside their arguments:
 * to the file system, the localisation table, the current locale or the notification centre.
 */
#include "MVStringExtensions.h"

#include "MVLocalization.h"

#include "MVLog.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <limits>

namespace {

QString percentEncoded(const QString& text, const QByteArray& alsoAllowed)
{
    // Leaves A-Z a-z 0-9 - . _ ~ and alsoAllowed as they are; upper-case hex.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, alsoAllowed));
}

// The value 0 to 15 of a hex digit in either case, or -1, which the decoder must test before it
// shifts.
int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The predicate sees one UTF-16 unit at a time, so a character beyond the BMP is tested as two
// separate halves.
QString stringByRemoving(const QString& text, const MVCharacterPredicate& remove)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!remove(c))
            out.append(c);
    return out;
}

} // namespace

// --- Identifiers and comparison ---

qint64 mvIntegerValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    // The sign must stand directly before the digits: "- 5" gives 0.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        // Tested before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a digit 7 still fits the maximum 9223372036854775807, while an 8 saturates.
        // For a negative text that same 8 returns the minimum, which is its exact value.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

QString UUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

int compareByLocalizedStringValue(const QString& text, const QString& other)
{
    // The order is that of the localised labels, by case-folded code units and not by the locale's
    // collation, so "ä" sorts after "z".
    const int c = QString::compare(MVLocalizedString(text), MVLocalizedString(other), Qt::CaseInsensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool isEqualToStringIgnoringCase(const QString& text, const QString& other)
{
    return text.toLower() == other.toLower();
}

bool hasPrefixCaseInsensitive(const QString& text, const QString& prefix)
{
    if (prefix.isEmpty())
        return true;
    if (prefix.size() > text.size())
        return false;
    return QStringView(text).left(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

// --- Replacement and filtering ---

QString stringByReplacingEveryOccurrenceOfString(const QString& text, const QString& target,
                                                 const QString& replacement)
{
    return stringByReplacingEveryOccurrenceOfString(text, target, replacement, Qt::CaseSensitive);
}

QString stringByReplacingEveryOccurrenceOfString(const QString& text, const QString& target,
                                                 const QString& replacement, Qt::CaseSensitivity options)
{
    // QString::replace with an empty target would insert the replacement around every character.
    if (target.isEmpty())
        return text;
    QString out = text;
    // Inserted text is not searched again, so a replacement that contains the target, such as "a"
    // to "aa", still ends.
    return out.replace(target, replacement, options);
}

QString stringByRemovingCharactersInSet(const QString& text, const MVCharacterPredicate& set)
{
    return stringByRemoving(text, set);
}

QString stringByRemovingCharactersInSet(const QString& text, QStringView characters)
{
    // The view is only borrowed; its characters must stay alive until the call returns. Matching
    // is exact, so upper and lower case count as different.
    return stringByRemoving(text, [characters](QChar c) { return characters.contains(c); });
}

QString stringByRemovingEverythingExceptCharactersInSet(const QString& text, const MVCharacterPredicate& set)
{
    return stringByRemoving(text, [&set](QChar c) { return !set(c); });
}

QString stringByRemovingEverythingExceptCharactersInSet(const QString& text, QStringView characters)
{
    return stringByRemoving(text, [characters](QChar c) { return !characters.contains(c); });
}

QString stringByRemovingEverythingExceptlowercaseASCIILetters(const QString& text)
{
    // Upper-case letters are dropped, not lowered: "Ab-c1" becomes "bc".
    return stringByRemoving(text, [](QChar c) { return !(c >= u'a' && c <= u'z'); });
}

QString stringByRemovingControlCharacters(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // By code point, so format characters beyond the BMP (tags) go as a whole.
    for (qsizetype i = 0; i < text.size();) {
        char32_t cp = text[i].unicode();
        qsizetype len = 1;
        // A surrogate without its partner stays a single unit; its category is neither control nor
        // format, so it is kept.
        if (QChar::isHighSurrogate(cp) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        }
        const auto category = QChar::category(cp);
        const bool control = category == QChar::Other_Control || category == QChar::Other_Format;
        // Tabs are control characters and go too. So does the zero-width joiner, a format
        // character, which splits joined emoji into their parts.
        if (!control || cp == U'\n' || cp == U'\r')
            out.append(QStringView(text).mid(i, len));
        i += len;
    }
    return out;
}

QString substringWithoutTrailingString(const QString& text, const QString& suffix)
{
    // Every text ends with the empty string and chopping it removes nothing, so the loop below
    // would not end.
    if (suffix.isEmpty())
        return text;
    QStringView view(text);
    while (view.endsWith(suffix))
        view.chop(suffix.size());
    return view.toString();
}

QStringList substringsOfLength(const QString& text, qsizetype length)
{
    QStringList pieces;
    // A length below 1 is outside the contract; one piece keeps it finite.
    const qsizetype step = length < 1 ? std::max<qsizetype>(text.size(), 1) : length;
    // Five units in steps of 2 give pieces of 2, 2 and 1; an empty text gives an empty list. A cut
    // can fall inside a surrogate pair.
    for (qsizetype i = 0; i < text.size(); i += step)
        pieces.append(text.mid(i, step));
    return pieces;
}

QString sanitizedFileNameString(const QString& text)
{
    // Characters are removed, not replaced: "a/b" becomes "ab", and a name made only of these
    // comes back empty.
    return stringByRemovingCharactersInSet(text, u"/\\?%*|\"<>");
}

QString nextAvailablePathByAppendingNumber(const QString& path)
{
    // Extension of the last path component; a leading dot names no extension.
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // The dot must lie past the first character of the last component and not be the final one.
    // "/a/.profile", "dir.d/file" and "file." therefore have no extension, and "a.tar.gz" has only
    // "gz".
    const bool hasExtension = dot > slash + 1 && dot < path.size() - 1;
    const QString base = hasExtension ? path.left(dot) : path;
    const QString extension = hasExtension ? path.mid(dot + 1) : QString();
    // The path itself is not tested, so a numbered name comes back even when the plain one is
    // free. Nothing is created or reserved.
    for (int n = 2; n <= 9999; ++n) {
        QString candidate = QStringLiteral("%1 %2").arg(base).arg(n);
        if (hasExtension)
            candidate += u'.' + extension;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return QStringLiteral("");
}

// --- Escaping ---

QString stringByAddingURLPercentEscapes(const QString& text)
{
    // "%" is not in the set, so text that is already escaped gets escaped again: "%20" becomes
    // "%2520".
    return percentEncoded(text, QByteArrayLiteral("!$&'()*+,;=:@/?"));
}

QString stringByAddingURLPercentEscapesIncludingReservedCharacters(const QString& text)
{
    return percentEncoded(text, QByteArrayLiteral("!$&'()*+,;=:@/?#[]"));
}

QString stringByAddingURLQueryValuePercentEscapes(const QString& text)
{
    // With nothing extra allowed, "a&b=c" becomes "a%26b%3Dc" and a blank becomes "%20", not "+".
    return percentEncoded(text, QByteArray());
}

std::optional<QString> stringByReplacingURLPercentEscapes(const QString& text)
{
    // Escapes stand for bytes, not characters, so the bytes are collected first and read as UTF-8
    // at the end: "%C3%A4" is the single character "ä".
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '%') {
            bytes.append(utf8[i]);
            continue;
        }
        // Two more bytes must follow the percent sign; "100%" and "%4" give none.
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int hi = hexValue(char16_t(uchar(utf8[i + 1])));
        const int lo = hexValue(char16_t(uchar(utf8[i + 2])));
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For "%4A" the digits 4 and 10 combine to 0x4A, the letter "J".
        bytes.append(char(hi << 4 | lo));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // further call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type must be spelled out: decode returns a lazy object, and only its conversion to
    // QString does the work that hasError then reports on.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QString stringByAddingMailtoSavePercentEscapes(const QString& text)
{
    // Only these four characters change. "%" is left alone, so escapes already in the text
    // survive.
    QString out = text;
    out.replace(u'&', QStringLiteral("%26"));
    out.replace(u':', QStringLiteral("%3A"));
    out.replace(u'?', QStringLiteral("%3F"));
    out.replace(u'=', QStringLiteral("%3D"));
    return out;
}

QString stringByAppendingURLComponent(const QString& text, const QString& component)
{
    // Only the end of the text is checked: "a" with "/b" gives "a//b". The component is added
    // without escaping.
    if (text.endsWith(u'/'))
        return text + component;
    return text + u'/' + component;
}

QString stringByRemovingCSVUnsafeCharacters(const QString& text)
{
    QString out = text;
    out.replace(u',', u'_');
    out.replace(u'"', QStringLiteral("''"));
    out.replace(u'\t', QStringLiteral("    "));
    out.replace(u';', u'_');
    // Line breaks vanish without a substitute, so "a\nb" becomes "ab" and the field stays on one
    // line.
    out.remove(u'\r');
    out.remove(u'\n');
    return out;
}

QString stringByEscapingForbiddenAppleScriptCharacters(const QString& text)
{
    QString out = text;
    // Backslashes first, or a trailing backslash would swallow the closing quote.
    out.replace(u'\\', QStringLiteral("\\\\"));
    // The backslash added here must not be doubled, which is the other reason for this order.
    out.replace(u'"', QStringLiteral("\\\""));
    return out;
}

QString stringFormattedForRTF(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 128)
            out += QStringLiteral("\\uc0\\u%1").arg(uint(u), 4, 10, QLatin1Char('0'));
        else if (u == u'\n')
            out += QStringLiteral("\n\\\n");
        else
            out += c;
    }
    return out;
}

// --- CDATA ---

QString cdataString(const QString& text)
{
    // Splitting at "]]" keeps the closing mark out of every section. "a]]>b" gives "a" and ">b",
    // written as two sections with a bare "]]" between them. Empty pieces get no section, so an
    // empty text stays empty.
    const QStringList pieces = text.split(QStringLiteral("]]"));
    QString out;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (!pieces[i].isEmpty())
            out += QStringLiteral("<![CDATA[") + pieces[i] + QStringLiteral("]]>");
        if (i + 1 < pieces.size())
            out += QStringLiteral("]]");
    }
    return out;
}

QString stringByUnwrappingCData(const QString& text)
{
    QString out;
    for (const QString& piece : text.split(QStringLiteral("<![CDATA["))) {
        if (piece.isEmpty())
            continue;
        const QStringList parts = piece.split(QStringLiteral("]]>"));
        // A piece holds at most one section and the plain text after it, so a second closing mark
        // has no opening one. The whole original is returned, dropping what was gathered so far. A
        // piece with no closing mark is copied as it is.
        if (parts.size() > 2) {
            MVLog("cannot unwrap cdata string '%@', will return original", text);
            return text;
        }
        for (const QString& part : parts)
            out += part;
    }
    return out;
}

// --- URL parameters ---

QString stringByAppendingURLParametersFromDictionary(const QString& text, const QVariantMap& parameters)
{
    QStringList pairs;
    // The map iterates in key order, not insertion order. A value that QVariant cannot turn into a
    // string is written as "key=".
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs.append(stringByAddingURLQueryValuePercentEscapes(it.key()) + u'=' +
                     stringByAddingURLQueryValuePercentEscapes(it.value().toString()));
    if (pairs.isEmpty())
        return text;
    // The "?" is added without looking for one, so the text should not already carry a query.
    return text + u'?' + pairs.join(u'&');
}

QVariantMap URLParameters(const QString& text)
{
    QVariantMap result;
    // The text must be the bare query, since anything before it would become part of the first
    // key. An empty text still yields one entry, "" mapped to "".
    for (const QString& piece : text.split(u'&')) {
        const QStringList parts = piece.split(u'=');
        if (parts.size() < 2) {
            // The piece becomes a key without being decoded.
            result.insert(piece, QStringLiteral(""));
            continue;
        }
        const auto key = stringByReplacingURLPercentEscapes(parts[0]);
        const auto value = stringByReplacingURLPercentEscapes(parts[1]);
        // Text after a second "=" is dropped, and a repeated key keeps its last value. Keys that
        // fail to decode share one entry, because a null QString equals an empty one.
        result.insert(key.value_or(QString()), value ? QVariant(*value) : QVariant());
    }
    return result;
}

// --- Currency and HTML ---

QString currencyCodeToSymbol(const QString& code)
{
    if (code == u"EUR")
        return QStringLiteral("\u20ac");
    if (code == u"USD")
        return QStringLiteral("$");
    // The match is exact, so "eur" also ends here with the generic currency sign.
    return QStringLiteral("\u00a4");
}

QString currencyValue(const QString& text)
{
    QString digits = text;
    if (text.size() < 3) {
        // Padding to three digits leaves one before the separator: "5" becomes "005" and then
        // "0.05" where the locale uses a point; an empty text gives "0.00". Longer texts are split
        // as they stand, without checking for digits.
        digits = QString::asprintf("%.3lld", qlonglong(mvIntegerValue(text)));
    }
    return digits.left(digits.size() - 2) + QLocale().decimalPoint() + digits.right(2);
}

bool containsHTML(const QString& text)
{
    // Built once, on the first call. The anchored pattern must cover the whole text, so ".*" on
    // both sides turns it into a search, and the "s" option lets it cross line breaks. Other
    // markup such as "<b>" does not count.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("(?is:.*<html.*)"))),
        QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("(?is:.*<body.*)"))),
        QRegularExpression(QRegularExpression::anchoredPattern(QStringLiteral("(?is:.*<script.*)"))),
    };
    for (const auto& re : patterns)
        if (re.match(text).hasMatch())
            return true;
    return false;
}

// --- Observation by notification name ---

qv::Observation observeObject(const QString& name, const qv::Object* object, qv::NotificationCenter::Callback callback)
{
    return qv::NotificationCenter::defaultCenter().observe(name, object, std::move(callback));
}

qv::Observation observeUsingBlock(const QString& name, qv::NotificationCenter::Callback callback)
{
    // The null object means that no particular sender is named.
    return observeObject(name, nullptr, std::move(callback));
}
