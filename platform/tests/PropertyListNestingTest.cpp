// Nesting is bounded before libplist sees a document: it builds and frees
// its trees recursively, so a deep enough list would overflow the stack.
#include <platform/PropertyList.h>
#include <platform/PropertyListDepth.h>
#include <testing/PlistTreeDepth.h>
#include <testing/PropertyListSamples.h>

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <memory>

using namespace qv;

namespace {

// `containers` levels of alternating arrays and dictionaries, a string at
// the bottom (the writer counts it as a level) or an empty array.
QVariant nested(int containers, bool string)
{
    QVariant v = string ? QVariant(QStringLiteral("bottom")) : QVariant(QVariantList());
    for (int i = string ? 0 : 1; i < containers; ++i)
        v = i % 2 ? QVariant(QVariantMap{{QStringLiteral("k"), v}}) : QVariant(QVariantList{v});
    return v;
}

QString bottomOf(QVariant v)
{
    while (true) {
        if (v.typeId() == QMetaType::QVariantList && v.toList().size() == 1)
            v = v.toList().first();
        else if (v.typeId() == QMetaType::QVariantMap && v.toMap().size() == 1)
            v = v.toMap().first();
        else
            return v.toString();
    }
}

const char* formatName(PropertyList::Format f)
{
    return f == PropertyList::Format::Xml ? "xml" : "binary";
}

} // namespace

TEST(PropertyListNesting, TheDeepestListTheWriterWritesReadsInBothFormats)
{
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        for (bool string : {true, false}) {
            SCOPED_TRACE(string ? "a string at the bottom" : "an empty array at the bottom");
            SCOPED_TRACE(formatName(format));
            const int deepest = string ? PropertyList::MaxNesting : PropertyList::MaxNesting + 1;
            Error error;
            const QByteArray data = PropertyList::toData(nested(deepest, string), format, &error);
            ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
            const QVariant back = PropertyList::fromData(data, &error);
            ASSERT_TRUE(back.isValid()) << error.description().toStdString();
            if (string)
                EXPECT_EQ(bottomOf(back), QStringLiteral("bottom"));
            else
                EXPECT_EQ(back, nested(deepest, string));

            // One more level is not written, so reading and writing agree.
            EXPECT_TRUE(PropertyList::toData(nested(deepest + 1, string), format, &error).isEmpty());
        }
    }
}

TEST(PropertyListNesting, DeeperListsGiveAnErrorInsteadOfOverflowingTheStack)
{
    struct Row
    {
        const char* label;
        QByteArray bytes;
        bool reads;
    };
    const int deepest = PropertyList::MaxNesting + 1;
    const Row rows[] = {
        {"xml at the limit", test::nestedArraysXml(deepest), true},
        {"binary at the limit", test::nestedArraysBinary(deepest), true},
        {"xml one deeper", test::nestedArraysXml(deepest + 1), false},
        {"binary one deeper", test::nestedArraysBinary(deepest + 1), false},
        {"xml 200,000 deep", test::nestedArraysXml(200000), false},
        {"binary 100,000 deep", test::nestedArraysBinary(100000), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Error error;
        const QVariant read = PropertyList::fromData(row.bytes, &error);
        if (row.reads) {
            EXPECT_EQ(read.typeId(), QMetaType::QVariantList) << error.description().toStdString();
            continue;
        }
        EXPECT_FALSE(read.isValid());
        EXPECT_EQ(error.domain(), PropertyList::ErrorDomain);
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("levels deep")))
            << error.localizedDescription().toStdString();
    }
}

// Markup that would hide depth from a scan that only counts tags.
TEST(PropertyListNesting, XmlThatHidesItsDepthIsRefused)
{
    auto repeat = [](const char* piece, int n) { return QByteArray(piece).repeated(n); };
    const QByteArray head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    struct Row
    {
        const char* label;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"stray closing tags", head + repeat("<array></string>", 600) + "</plist>"},
        {"closing tags of another name", head + repeat("<array>", 600) + repeat("</dict>", 600) + "</plist>"},
        {"a slash inside a quoted attribute", head + repeat("<array a=\"/\">", 600) + repeat("</array>", 600) + "</plist>"},
        {"elements inside a string", head + "<string>" + repeat("<array>", 600) + "</string></plist>"},
        {"an unterminated comment", head + "<!-- " + repeat("<array>", 600)},
        {"an unterminated tag", head + "<array"},
        // libplist takes only double quotes for quotes, and honours them in
        // declarations and a DOCTYPE's internal subset too.
        {"a single-quoted attribute value", test::nestedArraysBehindSingleQuotes(200000)},
        {"a single-quoted value holding '>'",
         "<plist><array a='>' b='" + repeat("<array>", 600) + "'></array></plist>"},
        {"'?>' in a declaration's quoted value",
         "<?xml v=\"?><!--\"?><plist><array>" + repeat("<array>", 600) + "--></array></plist>"},
        {"']>' in a DOCTYPE's quoted value",
         "<!DOCTYPE plist [ \"]>\" <!-- ]><plist><array>" + repeat("<array>", 600) + "--></array></plist>"},
        {"a self-closed top array that holds what follows",
         "<plist><array/>" + repeat("<array>", PropertyList::MaxNesting + 1) + "</plist>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Error error;
        EXPECT_FALSE(PropertyList::fromData(row.bytes, &error).isValid());
        EXPECT_TRUE(error.isValid());
    }
    // What looks like markup in comments and CDATA is not counted.
    const QByteArray quoted = head + "<array><!-- " + repeat("<array>", 600) + " --><string><![CDATA[" +
                              repeat("<array>", 600) + "]]></string></array></plist>";
    EXPECT_EQ(PropertyList::scanXmlNesting(quoted), PropertyList::Nesting::Fits);
}

TEST(PropertyListNesting, BinaryReferencesThatCannotBeFollowedAreRefused)
{
    namespace b = test::bplist;
    struct Row
    {
        const char* label;
        QByteArray bytes;
    };
    const Row rows[] = {
        {"an array holding itself", b::document({b::array({0})})},
        {"a cycle of two", b::document({b::array({1}), b::array({0})})},
        {"a reference past the objects", b::document({b::array({7})})},
        {"a dictionary holding itself", b::document({b::dict({1}, {0}), b::ascii("k")})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(PropertyList::scanBinaryNesting(row.bytes), PropertyList::Nesting::Damaged);
        Error error;
        EXPECT_FALSE(PropertyList::fromData(row.bytes, &error).isValid());
        EXPECT_TRUE(error.isValid());
    }
    // An object shared by several containers is sound, and walked once.
    const QByteArray shared =
        b::document({b::array({1, 1, 2}), b::array({2, 2}), b::dict({3}, {4}), b::ascii("k"), b::ascii("v")});
    EXPECT_EQ(PropertyList::scanBinaryNesting(shared), PropertyList::Nesting::Fits);
}

// libplist copies an object at every reference to it: forty levels of an
// array holding the next one twice, 200 bytes, would be 2^40 nodes and hang
// every start. Leaves shared by many references (as writers share equal
// strings) stay sound.
TEST(PropertyListNesting, SharedContainersThatWouldMultiplyAreRefused)
{
    namespace b = test::bplist;
    QList<QByteArray> doubling;
    for (quint8 i = 0; i < 40; ++i)
        doubling.append(i + 1 < 40 ? b::array({quint8(i + 1), quint8(i + 1)}) : b::array({}));
    const QByteArray multiplying = b::document(doubling);
    EXPECT_EQ(PropertyList::scanBinaryNesting(multiplying), PropertyList::Nesting::TooLarge);
    Error error;
    EXPECT_FALSE(PropertyList::fromData(multiplying, &error).isValid());
    EXPECT_EQ(error.domain(), PropertyList::ErrorDomain);

    QVariantList same;
    for (int i = 0; i < 5000; ++i)
        same.append(QVariantMap{{QStringLiteral("stage"), QStringLiteral("Winning")}});
    const QByteArray written = PropertyList::toData(same, PropertyList::Format::Binary, &error);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(PropertyList::fromData(written, &error), QVariant(same));
}

namespace {

// The levels of arrays and dictionaries in libplist's tree, without recursion.
int libplistDepth(const QByteArray& xml)
{
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    if (!root)
        return -1;
    std::unique_ptr<void, void (*)(void*)> holder(root, [](void* p) { plist_free(static_cast<plist_t>(p)); });
    return qv::test::plistTreeDepth(root);
}

} // namespace

// Documents at the limit in the odd forms libplist reads: the scan lets each
// through, and libplist's tree is as deep as the scan counted.
TEST(PropertyListNesting, TheScanCountsTheLevelsLibplistBuilds)
{
    auto repeat = [](const char* piece, int n) { return QByteArray(piece).repeated(n); };
    const int levels = PropertyList::MaxNesting + 1;
    struct Row
    {
        const char* label;
        QByteArray bytes;
        int depth;
    };
    const Row rows[] = {
        {"plain", test::nestedArraysXml(levels), levels},
        {"a self-closed top array", "<plist><array/>" + repeat("<array>", levels - 1) + repeat("</array>", levels - 1) + "</plist>",
         levels},
        {"self-closed arrays at the bottom",
         "<plist>" + repeat("<array>", levels - 1) + "<array/><array a=\"1\"/>" + repeat("</array>", levels - 1) + "</plist>",
         levels},
        {"quoted '>' and single quotes in attributes",
         "<plist a=\"'>'\">" + repeat("<array b=\"'>\" c='x'>", levels) + repeat("</array>", levels) + "</plist>", levels},
        {"markup in comments, CDATA, declarations and a DOCTYPE",
         "<?xml a=\"?><array>\"?><!DOCTYPE plist [ \"]><array>\" ]><plist><dict><key>k</key><string><!-- <array> "
         "--><![CDATA[<array>]]></string><key>a</key>" +
             repeat("<array>", levels - 1) + repeat("</array>", levels - 1) + "</dict></plist>",
         levels},
        {"what follows the top container is not read", "<plist><array></array>" + repeat("<array>", 600) + "</plist>", 1},
        {"a <plist> inside an array", "<plist><array><plist><array><string>x</string></array></plist></array></plist>", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(PropertyList::scanXmlNesting(row.bytes), PropertyList::Nesting::Fits);
        EXPECT_EQ(libplistDepth(row.bytes), row.depth);
        Error error;
        EXPECT_TRUE(PropertyList::fromData(row.bytes, &error).isValid()) << error.description().toStdString();
    }
}
