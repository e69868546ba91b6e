// Product descriptions: the first table cell of a product page, held per
// site and product, announced on the main thread.
#include <core/items/RZCProductStorage.h>
#include <core/operations/RZCOperationManager.h>

#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>
#include <testing/EventLoop.h>
#include <testing/core/OperationManagerDoubles.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks how a product page is cut down to one table cell, how those cells are held per site and
// product, and when a download is queued. cell() calls the static extraction directly, while
// setDescription holds the extracted cell and not the page. The storage tests build storages of
// their own; the download test works on the shared one with the queue suspended. A stored
// description is announced through the main thread, so that test has to serve the event loop
// before it looks.
QString cell(const QString& page)
{
    return RZCProductStorage::innerDescriptionFromEBayDescription(page);
}

} // namespace

TEST(ProductDescriptionTest, TheFirstCellOfTheFirstTableInTheBody)
{
    struct Row
    {
        const char* label;
        const char* page;
        const char* description;
    };
    // The path is body, table, tr, td with nothing between: a div above the table or a tbody below
    // it gives "". A row holding just a th has no cell on that path, so the search goes on to the
    // second table and finds B.
    const Row rows[] = {
        {"a paragraph in the first cell",
         "<html><head><title>P</title></head><body><table><tr><td><p>Hello</p></td><td>2</td></tr>"
         "</table></body></html>",
         "<td><p>Hello</p></td>"},
        {"a fragment is cleaned up into html and body", "<table><tr><td>A</td></tr></table>", "<td>A</td>"},
        {"the first table with a cell",
         "<table><tr><th>h</th></tr></table><table><tr><td>B</td></tr></table>", "<td>B</td>"},
        {"attributes kept", "<table><tr><td class=\"c\" width=\"50%\">x</td></tr></table>",
         "<td class=\"c\" width=\"50%\">x</td>"},
        {"well-formed, and read the same by HTML",
         "<table><tr><td>a<br>b<img src=\"http://pics.example/1.jpg\"><p></p></td></tr></table>",
         "<td>a<br />b<img src=\"http://pics.example/1.jpg\" /><p></p></td>"},
        {"HTML entities as text", "<table><tr><td>Fish &amp; chips &eacute;</td></tr></table>",
         "<td>Fish &amp; chips \xc3\xa9</td>"},
        {"a table not in the body itself", "<div><table><tr><td>x</td></tr></table></div>", ""},
        {"rows inside tbody are not on the path", "<table><tbody><tr><td>x</td></tr></tbody></table>", ""},
        {"no table", "<html><body><p>No table here</p></body></html>", ""},
        {"empty", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(cell(QString::fromUtf8(row.page)).toStdString(), std::string(row.description));
    }
}

TEST(ProductDescriptionTest, NothingInTheCellCanRunAsScript)
{
    // The blank and mixed case in " JavaScript:", the capitals in ONMOUSEOVER and the vbscript
    // source check that neither case nor a leading blank keeps an attribute from being recognised.
    const QString page =
        QStringLiteral("<html><head><script>document.cookie</script></head><body><table><tr><td>Hi"
                       "<script type=\"text/javascript\">alert(1)</script>"
                       "<p onclick=\"steal()\" ONMOUSEOVER=\"steal()\" class=\"k\">p</p>"
                       "<a href=\" JavaScript:steal()\">l</a><a href=\"http://ok.example/\">ok</a>"
                       "<iframe src=\"vbscript:x\"></iframe></td></tr></table></body></html>");
    // A script element goes together with its text; p, a and iframe stay and lose just the
    // attribute that would run something. The class and the http link must come through, so
    // dropping all attributes would fail here.
    EXPECT_EQ(cell(page).toStdString(),
              std::string("<td>Hi<p class=\"k\">p</p><a>l</a><a href=\"http://ok.example/\">ok</a>"
                          "<iframe></iframe></td>"));
}

// A style's or script's text is raw: kept, it would come out as CDATA,
// which HTML does not know, so a "</style" inside it would end the element
// early when the pane reads the cell. Neither is kept.
TEST(ProductDescriptionTest, RawTextElementsAreDroppedSoTheCellReadsAsItWasKept)
{
    // The shortest page that showed it: the HTML parser keeps "</styl\x03e>"
    // as the style's text, less the odd character.
    const QByteArray shortest("<table><tr><td><style></styl\x03" "e><script>");
    // The literal is split behind \x03 because a hex escape takes all hex digits that follow:
    // \x03e would be the single character ">". The length is 15 for the table tags, 7 for the
    // style tag, 9 for the odd end tag and 8 for the script tag.
    ASSERT_EQ(shortest.size(), 39);
    EXPECT_EQ(cell(QString::fromUtf8(shortest)).toStdString(), std::string("<td></td>"));

    // An element the HTML parser names ":x" would read back as text.
    EXPECT_EQ(cell(QStringLiteral("<table><tr><td>d<st::x a=\"1\">a<b>b</b></st::x>c</td></tr></table>")).toStdString(),
              std::string("<td>dc</td>"));
    // Nor would a prefixed name, whose prefix is not written out.
    EXPECT_EQ(cell(QStringLiteral("<table><tr><td>d<x:a:b>a</x:a:b>c</td></tr></table>")).toStdString(),
              std::string("<td>dc</td>"));

    // Both elements run through the whole list, 24 pages in all, so each also meets the other's
    // end tags. Control characters sit at different places in the tag, and the longer names and
    // the blank before ">" test where the parser takes the element to end.
    const char* closers[] = {
        "</styl\x03" "e>", "</st\x03yle>", "</\x03style>", "<\x03/style>", "</style\x03>", "</STYLE >",
        "</stylex>", "</scrip\x03t>", "</\x01script>", "</script\x02>", "</SCRIPT>", "</scriptx>",
    };
    for (const char* element : {"style", "script"}) {
        for (const char* closer : closers) {
            const QString page = QStringLiteral("<table><tr><td>k<%1>a%2<img src=x onerror=alert(1)><script>b</script>"
                                                "<p title=\"</%1>\">p</p></%1></td></tr></table>")
                                     .arg(QLatin1String(element), QString::fromLatin1(closer));
            SCOPED_TRACE(page.toStdString());
            const QString kept = cell(page);
            EXPECT_TRUE(kept.startsWith(QLatin1String("<td>k"))) << kept.toStdString();
            // The image stands behind the closer, so onerror has to vanish in both readings: as an
            // attribute it is taken off the image, as raw text it goes with the element.
            // Afterwards the kept cell is put into a new table and extracted again, and must come
            // out unchanged.
            for (const char* never : {"<style", "<script", "CDATA", "onerror"})
                EXPECT_FALSE(kept.contains(QLatin1String(never), Qt::CaseInsensitive)) << kept.toStdString();
            // Read again as a page, the cell is what was kept.
            EXPECT_EQ(cell(QStringLiteral("<table><tr>%1</tr></table>").arg(kept)).toStdString(), kept.toStdString());
        }
    }
}

TEST(ProductDescriptionTest, EntitiesAreNeverExpandedNorFetched)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secretPath = dir.filePath(QStringLiteral("secret.txt"));
    {
        // The block closes the file, which flushes it, before the page is parsed. The file exists
        // and is readable, so its text cannot be missing from the result merely because there was
        // nothing to load.
        QFile secret(secretPath);
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("TOP-SECRET-CONTENT");
    }
    const QString page =
        QStringLiteral("<!DOCTYPE html [<!ENTITY xxe SYSTEM \"file://%1\"><!ENTITY inner "
                       "\"INNER-TEXT\">]><html><body><table><tr><td>a&xxe;b&inner;c</td></tr>"
                       "</table></body></html>")
            .arg(secretPath);
    const QString description = cell(page);
    EXPECT_FALSE(description.contains(QLatin1String("TOP-SECRET-CONTENT"))) << description.toStdString();
    EXPECT_FALSE(description.contains(QLatin1String("INNER-TEXT"))) << description.toStdString();
    EXPECT_TRUE(description.startsWith(QLatin1String("<td>a"))) << description.toStdString();
}

TEST(ProductDescriptionTest, KeysAndHeldDescriptionsPerSite)
{
    EXPECT_EQ(RZCProductStorage::keyForProductID(QStringLiteral("123"), 77), QStringLiteral("77-123"));
    EXPECT_EQ(RZCProductStorage::keyForProductID(QStringLiteral("abc"), 0), QStringLiteral("0-abc"));

    RZCProductStorage storage;
    storage.setDescription(QStringLiteral("<table><tr><td>DE</td></tr></table>"), QStringLiteral("9"), 77);
    storage.setDescription(QStringLiteral("<table><tr><td>US</td></tr></table>"), QStringLiteral("9"), 0);
    EXPECT_EQ(storage.descriptionForProductWithID(QStringLiteral("9"), 77), QStringLiteral("<td>DE</td>"));
    EXPECT_EQ(storage.descriptionForProductWithID(QStringLiteral("9"), 0), QStringLiteral("<td>US</td>"));
    EXPECT_EQ(storage.productDescriptions().size(), 2);

    // A page without a table stores "", which counts as held.
    storage.setDescription(QStringLiteral("<p>nothing</p>"), QStringLiteral("10"), 77);
    EXPECT_TRUE(storage.hasDescriptionForProductWithID(QStringLiteral("10"), 77));
    // Qt treats a null and an empty string as equal, so this comparison cannot tell held from not
    // held. hasDescriptionForProductWithID and, for product 11, isNull() make that difference.
    EXPECT_EQ(storage.descriptionForProductWithID(QStringLiteral("10"), 77), QStringLiteral(""));
    EXPECT_FALSE(storage.hasDescriptionForProductWithID(QStringLiteral("11"), 77));
    EXPECT_TRUE(storage.descriptionForProductWithID(QStringLiteral("11"), 77).isNull());

    // Replacing an earlier one; nothing without a product ID.
    storage.setDescription(QStringLiteral("<table><tr><td>DE2</td></tr></table>"), QStringLiteral("9"), 77);
    EXPECT_EQ(storage.descriptionForProductWithID(QStringLiteral("9"), 77), QStringLiteral("<td>DE2</td>"));
    storage.setDescription(QStringLiteral("<table><tr><td>x</td></tr></table>"), QString(), 77);
    // Three are left: product 9 on sites 77 and 0, and product 10 on 77. The replacement reused
    // its key and the null ID added nothing.
    EXPECT_EQ(storage.productDescriptions().size(), 3);
}

TEST(ProductDescriptionTest, AStoredDescriptionIsAnnouncedOnTheMainThread)
{
    RZCProductStorage storage;
    QStringList announced;
    bool onMain = true;
    auto observation = qv::NotificationCenter::defaultCenter().observe(
        kRZCProductStorageDidChange, nullptr, [&](const qv::Notification& n) {
            const auto object = std::dynamic_pointer_cast<RZCProductIDObject>(n.object);
            announced << (object ? object->productID() : QStringLiteral("?"));
            onMain = onMain && qv::isMainThread();
            EXPECT_TRUE(n.userInfo.isEmpty());
        });
    // join() blocks the main thread without serving its events, so setDescription must hand the
    // announcement over and return; waiting for its delivery would hang here.
    std::thread([&] {
        storage.setDescription(QStringLiteral("<table><tr><td>x</td></tr></table>"), QStringLiteral("77"), 3);
        storage.setDescription(QStringLiteral("<table><tr><td>x</td></tr></table>"), QString(), 3);
    }).join();
    ASSERT_TRUE(qv::test::waitFor([&] { return !announced.isEmpty(); }));
    // The wait above ends with the first announcement. Serving events a little longer gives a
    // wrong second one, for the null ID, the chance to arrive and break the exact comparison
    // below.
    qv::test::processEventsFor(20);
    EXPECT_EQ(announced, QStringList({"77"}));
    EXPECT_TRUE(onMain);
}

namespace {
using ProductDownloadTest = qv::test::OperationManagerTest;
} // namespace

TEST_F(ProductDownloadTest, ADescriptionIsDownloadedOnlyWhileNoneIsHeld)
{
    const auto storage = RZCProductStorage::sharedRZCProductStorage();
    storage->setDescription(QStringLiteral("<p>no table</p>"), QStringLiteral("700"), 77);
    // Suspended before anything is requested, so that an operation stays in the queue to be
    // counted and looked at instead of running.
    manager().generalEbayOperationQueue().setSuspended(true);

    storage->downloadDescriptionForProductWithID(QStringLiteral("700"), 77);
    EXPECT_EQ(manager().generalEbayOperationQueue().operationCount(), 0) << "\"\" is held";
    storage->downloadDescriptionForProductWithID(QStringLiteral("701"), 77);
    const auto queued = manager().generalEbayOperationQueue().operations();
    ASSERT_EQ(queued.size(), 1u);
    const auto lookUp = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(queued[0]);
    ASSERT_NE(lookUp, nullptr);
    EXPECT_EQ(lookUp->context(), QStringLiteral("RZCFindProductsRequestContext"));
}
