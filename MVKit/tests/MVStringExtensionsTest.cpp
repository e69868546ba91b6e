/*
 * Pins down the string helpers, mostly with tables of inputs and expected outputs run through one
 * loop per table. CDATA and URL encoding are also checked by round trip: the encoded text goes
 * through libxml2 or the matching decoder and has to come back unchanged. The default locale,
 * files and notification observers outlive a single statement, so LocaleScope, QTemporaryDir and
 * scoped Observation objects limit them to the block that needs them.
 */
#include <MVKit/MVStringExtensions.h>

#include <platform/NotificationCenter.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// What an XML reader sees as the text of <a>: its text and CDATA nodes joined.
std::optional<QString> xmlTextOf(const QString& inner)
{
    const QByteArray doc = "<a>" + inner.toUtf8() + "</a>";
    // The length is passed because the parser works on a memory block. NONET keeps it off the
    // network and NOERROR keeps messages about malformed input quiet; such input shows up as a
    // null document instead.
    xmlDocPtr d = xmlReadMemory(doc.constData(), int(doc.size()), "cdata.xml", "UTF-8", XML_PARSE_NONET | XML_PARSE_NOERROR);
    // A document that does not parse gives nullopt, which differs from one that parses and has no
    // text.
    if (!d)
        return std::nullopt;
    QString text;
    // libxml2 keeps CDATA sections as nodes of their own unless told to merge them, so a wrapped
    // text can be spread over several siblings of both kinds.
    for (xmlNodePtr n = xmlDocGetRootElement(d)->children; n; n = n->next)
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE)
            text += QString::fromUtf8(reinterpret_cast<const char*>(n->content));
    // Frees the whole tree. The text was converted into a QString before, so it does not point
    // into the document.
    xmlFreeDoc(d);
    return text;
}

// Changes the default locale for the life of the object. The old default is copied before the
// constructor body replaces it, and the destructor restores it even when a failed ASSERT leaves
// the test early.
class LocaleScope
{
public:
    explicit LocaleScope(const QLocale& l) : m_saved(QLocale()) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

TEST(MVStringExtensions, CdataWrappingSurvivesAnXmlReader)
{
    // A CDATA section ends at the first "]]>", so these three characters may not stand together
    // inside one. The "]]" is therefore written as plain text between two sections: "a]]>b"
    // becomes a section with "a", then "]]", then a section with ">b". Pairs are taken from the
    // left, so "x]]]>y" leaves "]>y" for the second section. A single "]" stays inside.
    struct Case
    {
        QString text;
        QString wrapped;
    } cases[] = {
        {"a]]>b", "<![CDATA[a]]>]]<![CDATA[>b]]>"},
        {"", ""},
        {"plain <&> text", "<![CDATA[plain <&> text]]>"},
        {"]]>", "]]<![CDATA[>]]>"},
        {"a]]", "<![CDATA[a]]>]]"},
        {"x]]]>y", "<![CDATA[x]]>]]<![CDATA[]>y]]>"},
        {"]]]]>>", "]]]]<![CDATA[>>]]>"},
        {"a]b", "<![CDATA[a]b]]>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(cdataString(c.text), c.wrapped);
        // Parsing the result shows that it is well-formed XML as well as equal to the expected
        // text; nullopt from the reader would fail the comparison.
        EXPECT_EQ(xmlTextOf(cdataString(c.text)), c.text);
        EXPECT_EQ(stringByUnwrappingCData(c.wrapped), c.text);
    }
}

TEST(MVStringExtensions, CdataUnwrapping)
{
    // Unwrapping is all or nothing: in the third row the section around "a" is complete, but the
    // stray "]]>" after it leaves the whole text as it was.
    struct Case
    {
        QString text;
        QString result;
    } cases[] = {
        {"before<![CDATA[in]]>after", "beforeinafter"},
        {"no sections", "no sections"},
        {"<![CDATA[a]]>]]>b]]>", "<![CDATA[a]]>]]>b]]>"}, // not closed properly: unchanged
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(stringByUnwrappingCData(c.text), c.result);
    }
}

TEST(MVStringExtensions, UrlEscapingSets)
{
    // Holds a space, URL delimiters, brackets, a non-ASCII letter and a bare "%", so the four
    // escaping functions give four different results.
    const QString sample = QStringLiteral("a b&c=d+e?f/g#h[i]\u00e9%~-._!$'()*,;:@");
    // The sets differ in what they leave alone. The first escapes "#" and the brackets, the second
    // keeps them, and the query-value set also escapes "&", "=", "+", "?" and "/", so a value
    // cannot end early. The mailto set escapes only "&", "=", "?" and ":". The first three turn
    // "%" into "%25", so applying them to text that is already encoded encodes it twice: "%20"
    // becomes "%2520".
    struct Case
    {
        const char* name;
        QString (*fn)(const QString&);
        QString expected;
    } cases[] = {
        {"query allowed", stringByAddingURLPercentEscapes,
         "a%20b&c=d+e?f/g%23h%5Bi%5D%C3%A9%25~-._!$'()*,;:@"},
        {"with reserved", stringByAddingURLPercentEscapesIncludingReservedCharacters,
         "a%20b&c=d+e?f/g#h[i]%C3%A9%25~-._!$'()*,;:@"},
        {"query value", stringByAddingURLQueryValuePercentEscapes,
         "a%20b%26c%3Dd%2Be%3Ff%2Fg%23h%5Bi%5D%C3%A9%25~-._%21%24%27%28%29%2A%2C%3B%3A%40"},
        {"mailto", stringByAddingMailtoSavePercentEscapes,
         QStringLiteral("a b%26c%3Dd+e%3Ff/g#h[i]\u00e9%~-._!$'()*,;%3A@")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fn(sample), c.expected);
    }
    // Every value survives the query-value encoding and the reader.
    EXPECT_EQ(stringByReplacingURLPercentEscapes(stringByAddingURLQueryValuePercentEscapes(sample)), sample);
}

TEST(MVStringExtensions, UrlPercentDecoding)
{
    // Escapes are first turned into bytes and the bytes then read as UTF-8, so "%C3%a9" gives one
    // letter, with hex digits in either case. A "+" is not turned into a space. A "%" without two
    // hex digits after it makes the whole result nullopt.
    struct Case
    {
        QString text;
        std::optional<QString> result;
    } cases[] = {
        {"a%20b", QString("a b")},
        {"a+b", QString("a+b")},
        {"%C3%a9t%C3%A9", QStringLiteral("\u00e9t\u00e9")},
        {"", QString("")},
        {"%zz", std::nullopt},
        {"ab%2", std::nullopt},
        {"%", std::nullopt},
        {"%FF", std::nullopt}, // not UTF-8
        {"%C3", std::nullopt}, // cut sequence
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(stringByReplacingURLPercentEscapes(c.text), c.result);
    }
}

TEST(MVStringExtensions, UrlParameters)
{
    // Pieces are split before they are decoded, so "k%3D=v%26w" gives the key "k=" and the value
    // "v&w". A repeated key keeps its last value, text after a second "=" is dropped, and a value
    // that cannot be decoded leaves its key with a null QVariant.
    struct Case
    {
        QString query;
        QVariantMap params;
    } cases[] = {
        {"a=1&b", {{"a", "1"}, {"b", ""}}},
        {"", {{"", ""}}},
        {"q=x%20y&q=z", {{"q", "z"}}},
        {"a=1=2", {{"a", "1"}}},
        {"x%20y", {{"x%20y", ""}}}, // without "=" the piece stays encoded
        {"k=%zz", {{"k", QVariant()}}},
        {"k%3D=v%26w", {{"k=", "v&w"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(URLParameters(c.query), c.params);
    }
}

TEST(MVStringExtensions, AppendingUrlParametersCannotAddParameters)
{
    // The values contain the characters that separate parameters. QVariantMap is sorted by key, so
    // the URL lists hl, q and x whatever the order here.
    const QVariantMap typed{{"q", "shoes&size=44"}, {"hl", "de"}, {"x", "a+b /?#"}};
    const QString url = stringByAppendingURLParametersFromDictionary("https://h/complete/search", typed);
    EXPECT_EQ(url, "https://h/complete/search?hl=de&q=shoes%26size%3D44&x=a%2Bb%20%2F%3F%23");
    // Takes everything after the first "?"; the one inside the value of x is written as %3F and
    // does not split anything.
    EXPECT_EQ(URLParameters(url.section(u'?', 1)), typed);

    EXPECT_EQ(stringByAppendingURLParametersFromDictionary("https://h/p", {}), "https://h/p");
    EXPECT_EQ(stringByAppendingURLParametersFromDictionary("https://h/p?a=1", {{"b", "2"}}), "https://h/p?a=1?b=2");
}

TEST(MVStringExtensions, CurrencyValuesFollowTheDecimalSeparator)
{
    // The text is an amount in hundredths and is padded with zeros up to three digits: "5" becomes
    // 0.05. A minus sign stays in front of the padding, so "-5" gives -0.05.
    struct Case
    {
        QString text;
        QString point;
        QString comma;
    } cases[] = {
        {"12345", "123.45", "123,45"},
        {"5", "0.05", "0,05"},
        {"50", "0.50", "0,50"},
        {"100", "1.00", "1,00"},
        {"", "0.00", "0,00"},
        {"-5", "-0.05", "-0,05"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        {
            // Each scope sits in its own braces, so the first locale is restored before the second
            // is set.
            LocaleScope l(QLocale(QLocale::English, QLocale::UnitedStates));
            EXPECT_EQ(currencyValue(c.text), c.point);
        }
        {
            LocaleScope l(QLocale(QLocale::German, QLocale::Germany));
            EXPECT_EQ(currencyValue(c.text), c.comma);
        }
    }
    EXPECT_EQ(currencyCodeToSymbol("EUR"), QStringLiteral("\u20ac"));
    EXPECT_EQ(currencyCodeToSymbol("USD"), "$");
    // Codes without a known symbol give the generic currency sign, and the lookup is
    // case-sensitive, as "usd" shows.
    EXPECT_EQ(currencyCodeToSymbol("CHF"), QStringLiteral("\u00a4"));
    EXPECT_EQ(currencyCodeToSymbol("usd"), QStringLiteral("\u00a4"));
}

TEST(MVStringExtensions, EscapingForCsvScriptsAndRtf)
{
    // For CSV, commas and semicolons become underscores, a tab four spaces, a double quote two
    // apostrophes, and line breaks go. For scripts, the backslash has to be doubled before quotes
    // are escaped, or the added backslashes would be doubled too: a backslash and a quote become
    // three backslashes and a quote. RTF writes the code unit in decimal with at least four
    // digits, so U+00E9 is 0233 and U+20AC is 8364.
    struct Case
    {
        const char* name;
        QString (*fn)(const QString&);
        QString text;
        QString expected;
    } cases[] = {
        {"csv", stringByRemovingCSVUnsafeCharacters, "a,b;c\td\r\ne\"f", "a_b_c    de''f"},
        {"script quote", stringByEscapingForbiddenAppleScriptCharacters, "say \"hi\"", "say \\\"hi\\\""},
        {"script backslash", stringByEscapingForbiddenAppleScriptCharacters, "C:\\dir\\", "C:\\\\dir\\\\"},
        {"script escaped quote", stringByEscapingForbiddenAppleScriptCharacters, "\\\"", "\\\\\\\""},
        {"rtf", stringFormattedForRTF, QStringLiteral("a\u00e9\n\u20ac"), "a\\uc0\\u0233\n\\\n\\uc0\\u8364"},
        {"file name", sanitizedFileNameString, "a/b\\c?d%e*f|g\"h<i>j:k", "abcdefghij:k"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.fn(c.text), c.expected);
    }
}

TEST(MVStringExtensions, IdentifiersAndComparison)
{
    // The form of a random UUID, version 4: the third group starts with 4 and the fourth with 8,
    // 9, A or B. Lower-case digits would fail.
    static const QRegularExpression form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString id = UUID();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // The set drops duplicates, so 50 entries mean 50 different identifiers.
    EXPECT_EQ(seen.size(), 50);

    struct Prefix
    {
        QString text;
        QString prefix;
        bool result;
    } prefixes[] = {
        {"Hello", "hE", true}, {"Hello", "", true}, {"", "", true},
        {"Hello", "Hello!", false}, {"Hello", "el", false},
    };
    for (const auto& p : prefixes)
        EXPECT_EQ(hasPrefixCaseInsensitive(p.text, p.prefix), p.result) << p.prefix.toStdString();

    EXPECT_TRUE(isEqualToStringIgnoringCase("Stra\u00dfe", "STRA\u00dfE"));
    EXPECT_FALSE(isEqualToStringIgnoringCase("abc", "abd"));
    // Plain code unit order would put "B" before "a"; the comparison ignores case and so puts
    // apple first. Results are exactly -1, 0 or 1.
    EXPECT_EQ(compareByLocalizedStringValue("apple", "Banana"), -1);
    EXPECT_EQ(compareByLocalizedStringValue("APPLE", "apple"), 0);
    EXPECT_EQ(compareByLocalizedStringValue("b", "A"), 1);
}

TEST(MVStringExtensions, ReplacingAndFiltering)
{
    // Matches do not overlap: the search goes on after the replaced part, so four letters hold two
    // matches and not three.
    EXPECT_EQ(stringByReplacingEveryOccurrenceOfString("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(stringByReplacingEveryOccurrenceOfString("AbAB", "ab", "x", Qt::CaseInsensitive), "xx");
    EXPECT_EQ(stringByReplacingEveryOccurrenceOfString("AbAB", "ab", "x"), "AbAB");
    EXPECT_EQ(stringByRemovingCharactersInSet("a-b_c", u"-_"), "abc");
    EXPECT_EQ(stringByRemovingEverythingExceptCharactersInSet("ab12-c3", [](QChar c) { return c.isDigit(); }),
              "123");
    EXPECT_EQ(stringByRemovingEverythingExceptlowercaseASCIILetters(QStringLiteral("aB c\u00e9z9")), "acz");
    // QStringLiteral keeps the embedded null character, as its length comes from the literal. The
    // tab, the null, the zero-width space and the tag character, a surrogate pair, are removed;
    // carriage return and line feed stay.
    EXPECT_EQ(stringByRemovingControlCharacters(QStringLiteral("a\tb\r\nc\u0000d\u200be\U000E0041f")),
              QStringLiteral("ab\r\ncdef"));

    // The suffix is removed as often as it stands at the end, so "abcc" loses both letters and
    // "abab" loses everything.
    struct Trail
    {
        QString text;
        QString suffix;
        QString result;
    } trails[] = {{"abcc", "c", "ab"}, {"abab", "ab", ""}, {"abc", "x", "abc"}, {"abc", "", "abc"}};
    for (const auto& t : trails)
        EXPECT_EQ(substringWithoutTrailingString(t.text, t.suffix), t.result);

    // The last piece holds what is left: seven characters in threes give 3, 3 and 1. An exact
    // multiple such as six gives no empty piece at the end.
    struct Pieces
    {
        QString text;
        qsizetype length;
        QStringList pieces;
    } pieces[] = {
        {"abcdefg", 3, {"abc", "def", "g"}},
        {"abcdef", 3, {"abc", "def"}},
        {"ab", 5, {"ab"}},
        {"", 3, {}},
    };
    for (const auto& p : pieces)
        EXPECT_EQ(substringsOfLength(p.text, p.length), p.pieces) << p.text.toStdString();
    EXPECT_EQ(substringsOfLength("abc", 0).join(QString()), "abc"); // ends, whatever it gives

    EXPECT_EQ(stringByAppendingURLComponent("http://h/", "x"), "http://h/x");
    EXPECT_EQ(stringByAppendingURLComponent("http://h", "x"), "http://h/x");
}

TEST(MVStringExtensions, ContainsHtml)
{
    // The opening bracket is what counts: tag names alone are not enough, while case, attributes
    // and earlier lines make no difference.
    struct Case
    {
        QString text;
        bool html;
    } cases[] = {
        {"Title\nline two\n<BODY class=x>", true},
        {"<html>", true},
        {"x <Script src=y>", true},
        {"html without bracket", false},
        {"body and script", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(containsHTML(c.text), c.html) << c.text.toStdString();
}

TEST(MVStringExtensions, NextAvailablePath)
{
    QTemporaryDir dir;
    // ASSERT_TRUE returns from this lambda only, so the test itself goes on after a file that
    // could not be created.
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch("report.csv");
    EXPECT_EQ(nextAvailablePathByAppendingNumber(dir.filePath("report.csv")), dir.filePath("report 2.csv"));
    touch("report 2.csv");
    touch("report 3.csv");
    EXPECT_EQ(nextAvailablePathByAppendingNumber(dir.filePath("report.csv")), dir.filePath("report 4.csv"));
    // The given path is not returned even though no such file exists; numbering starts at 2, and
    // without an extension the number goes at the end.
    EXPECT_EQ(nextAvailablePathByAppendingNumber(dir.filePath("notes")), dir.filePath("notes 2"));
}

TEST(MVStringExtensions, ObservingByNotificationName)
{
    int any = 0;
    int fromSender = 0;
    struct Sender : qv::Object
    {
    };
    auto sender = std::make_shared<Sender>();
    {
        // An observation lasts as long as its object. Both end with this block, so the post after
        // it reaches neither.
        qv::Observation a = observeUsingBlock("MVTestNote", [&](const qv::Notification&) { ++any; });
        qv::Observation b = observeObject("MVTestNote", sender.get(), [&](const qv::Notification&) { ++fromSender; });
        qv::NotificationCenter::defaultCenter().postNotificationName("MVTestNote", sender);
        qv::NotificationCenter::defaultCenter().postNotificationName("MVTestNote");
        qv::NotificationCenter::defaultCenter().postNotificationName("OtherNote", sender);
    }
    qv::NotificationCenter::defaultCenter().postNotificationName("MVTestNote", sender);
    // Inside the block the name was posted twice, once with the sender and once without. The first
    // observer counts both, the second only the one from its sender, and OtherNote counts for
    // neither.
    EXPECT_EQ(any, 2);
    EXPECT_EQ(fromSender, 1);
}
