/*
 * Checks the lookup of translated texts by table and their preparation for HTML templates. The
 * fixture fills a translator with a few German entries and installs it in QCoreApplication, so the
 * localization functions and MVTemplateLocalizer find them through Qt's own lookup, with the table
 * name as context. A text without an entry falls back to its key. The last test calls the HTML
 * conversion directly and needs no translator.
 */
#include <MVKit/MVLocalization.h>
#include <MVKit/MVTemplateLocalizer.h>

#include <QCoreApplication>
#include <QTranslator>
#include <gtest/gtest.h>
#include <map>
#include <utility>

namespace {

// A translator with a fixed table of (context, source) -> text.
class TableTranslator : public QTranslator
{
public:
    std::map<std::pair<QByteArray, QByteArray>, QString> entries;

    // The base class judges by loaded translation data, of which there is none here, and would
    // report an empty translator to Qt on installation.
    bool isEmpty() const override { return entries.empty(); }
    // A null string tells Qt that there is no entry; it then tries the next translator and in the
    // end returns the source text. The disambiguation and the plural number are ignored.
    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        const auto it = entries.find({QByteArray(context), QByteArray(sourceText)});
        return it == entries.end() ? QString() : it->second;
    }
};

class LocalizationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Filled before the installation, because isEmpty() looks at these entries.
        translator.entries = {
            {{"Localizable", "Search on"}, QStringLiteral("Suchen auf")},
            {{"ManualLocalizable", "Active"}, QStringLiteral("Aktiv")},
            {{"MVUpdater", "Update Error"}, QStringLiteral("Aktualisierungsfehler")},
            {{"WebViewLocalizable", "Item Specifics"}, QStringLiteral("Artikelmerkmale")},
            {{"WebViewLocalizable", "Ends"}, QStringLiteral("Endet\num")},
            {{"WebViewLocalizable", "Prix"}, QStringLiteral("Prix <b>f\u00fcr</b> \U0001F600")},
        };
        QCoreApplication::installTranslator(&translator);
    }
    // Uninstalled before the member is destroyed, so that later tests do not get German texts.
    void TearDown() override { QCoreApplication::removeTranslator(&translator); }

    TableTranslator translator;
};

} // namespace

TEST_F(LocalizationTest, TablesAreSeparateContexts)
{
    // The short form and the default table give the same text, so both read the context
    // Localizable.
    EXPECT_EQ(MVLocalizedString(QStringLiteral("Search on")), QStringLiteral("Suchen auf"));
    EXPECT_EQ(MVLocalizedStringFromTable(QStringLiteral("Search on"), kMVDefaultLocalizationTable),
              QStringLiteral("Suchen auf"));
    EXPECT_EQ(MVLocalizedStringFromTable(QStringLiteral("Active"), kMVManualLocalizationTable), QStringLiteral("Aktiv"));
    EXPECT_EQ(MVLocalizedStringFromTable(QStringLiteral("Update Error"), kMVUpdaterLocalizationTable),
              QStringLiteral("Aktualisierungsfehler"));
    // The same key in another table is not translated.
    EXPECT_EQ(MVLocalizedString(QStringLiteral("Active")), QStringLiteral("Active"));
    EXPECT_EQ(MVLocalizedStringFromTable(QStringLiteral("Search on"), kMVManualLocalizationTable),
              QStringLiteral("Search on"));
}

TEST_F(LocalizationTest, MissingEntryGivesTheEnglishKey)
{
    EXPECT_EQ(MVLocalizedString(QStringLiteral("Account not Authorized")), QStringLiteral("Account not Authorized"));
    // The umlaut and the %@ come back untouched: a plain lookup neither writes HTML references nor
    // fills in arguments.
    EXPECT_EQ(MVLocalizedStringFromTable(QStringLiteral("K\u00e4se %@"), kMVWebViewLocalizationTable),
              QStringLiteral("K\u00e4se %@"));
    EXPECT_EQ(MVLocalizedString(QString()), QString());
}

TEST_F(LocalizationTest, TemplateLocalizerReadsUnderscoresAsBlanks)
{
    MVTemplateLocalizer localizer;
    // The key is looked up as "Item Specifics", which has an entry in the web view table only.
    EXPECT_EQ(localizer.valueForKey(QStringLiteral("Item_Specifics")).toString(), QStringLiteral("Artikelmerkmale"));
    // No entry: the key with blanks, prepared for HTML the same way.
    EXPECT_EQ(localizer.valueForKey(QStringLiteral("Shipping_to_\u00d6sterreich")).toString(),
              QStringLiteral("Shipping to &#214;sterreich"));
    EXPECT_EQ(localizer.valueForKey(QString()).toString(), QString());
}

TEST_F(LocalizationTest, TemplateLocalizerPreparesLabelsForHtml)
{
    MVTemplateLocalizer localizer;
    // The entry holds a newline, which would not break the line in HTML, so it comes out as a br
    // element.
    EXPECT_EQ(localizer.valueForKey(QStringLiteral("Ends")).toString(), QStringLiteral("Endet<br>um"));
    // Markup in a label is the translator's and stays; the emoji is one reference.
    EXPECT_EQ(localizer.valueForKey(QStringLiteral("Prix")).toString(),
              QStringLiteral("Prix <b>f&#252;r</b> &#128512;"));
}

TEST_F(LocalizationTest, TemplateLocalizerAnswersItsOwnProperties)
{
    MVTemplateLocalizer localizer;
    // This key is answered by the object itself and not looked up as a label. The address differs
    // between runs, so only the start is compared.
    EXPECT_TRUE(localizer.valueForKey(QStringLiteral("description")).toString().startsWith(
        QStringLiteral("<MVTemplateLocalizer: 0x")));
    localizer.setObjectName(QStringLiteral("localize"));
    // With no entry in the table, a label lookup would have given back the key objectName; the
    // name set above shows that the property was read.
    EXPECT_EQ(localizer.valueForKey(QStringLiteral("objectName")).toString(), QStringLiteral("localize"));
}

TEST(TemplateLocalizerHtml, Cases)
{
    // The rule behind the table: a newline becomes a br element, characters from 128 up become
    // decimal references, and other ASCII stays, markup and quotes included. At the border, U+007F
    // (127) is kept while U+0080 becomes 128; U+20AC becomes 8364.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("M\u00fcller"), QStringLiteral("M&#252;ller")},
        {QStringLiteral("a\nb\n"), QStringLiteral("a<br>b<br>")},
        {QStringLiteral("a < b & \"c\" > 'd'\r\t"), QStringLiteral("a < b & \"c\" > 'd'\r\t")},
        {QStringLiteral("\u007f\u0080\u20ac"), QStringLiteral("\u007f&#128;&#8364;")},
        // One reference per code point outside the basic plane, runs around it kept.
        {QStringLiteral("x\U0001F600y\U0001F44D"), QStringLiteral("x&#128512;y&#128077;")},
        // A surrogate without its partner has no code point: its unit's value.
        {QString(QChar(0xD83D)) + QStringLiteral("z"), QStringLiteral("&#55357;z")},
        {QStringLiteral("z") + QString(QChar(0xDE00)), QStringLiteral("z&#56832;")},
    };
    // For U+1F600 the units 0xD83D and 0xDE00 combine to 61 times 1024, plus 512, plus 65536,
    // which is 128512. Alone they give their own values, 55357 and 56832.
    for (const auto& c : cases)
        EXPECT_EQ(MVTemplateLocalizer::htmlStringForString(c.in), c.out) << c.in.toStdString();
}
