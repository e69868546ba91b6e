#include <platform/PropertyList.h>
#include <testing/PropertyListSamples.h>
#include <testing/TempHome.h>

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>
#include <plist/plist.h>

using namespace qv;

namespace {
QVariantMap sample()
{
    return {
        {"string", QStringLiteral("Grüße")},
        {"int", qint64(-42)},
        {"big", qint64(1) << 40},
        {"real", 2.5},
        {"yes", true},
        {"no", false},
        {"date", QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15), Qt::UTC)},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"list", QVariantList{QStringLiteral("a"), qint64(1), QVariantMap{{"nested", QStringLiteral("x")}}}},
        {"empty", QVariantMap()},
    };
}
} // namespace

class PropertyListRoundTrip : public ::testing::TestWithParam<PropertyList::Format>
{
};

TEST_P(PropertyListRoundTrip, KeepsEveryType)
{
    Error error;
    const QByteArray data = PropertyList::toData(sample(), GetParam(), &error);
    ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
    const QVariant back = PropertyList::fromData(data, &error);
    ASSERT_EQ(back.metaType().id(), QMetaType::QVariantMap);
    const QVariantMap m = back.toMap();
    const QVariantMap expected = sample();
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(m.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(m.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListRoundTrip,
                         ::testing::Values(PropertyList::Format::Xml, PropertyList::Format::Binary),
                         [](const auto& info) {
                             return std::string(info.param == PropertyList::Format::Xml ? "Xml" : "Binary");
                         });

TEST(PropertyList, UidsSurviveBinary)
{
    const QVariantMap m{{"ref", QVariant::fromValue(PlistUid{7})}};
    const QVariant back = PropertyList::fromData(PropertyList::toData(m, PropertyList::Format::Binary));
    EXPECT_EQ(back.toMap().value("ref").value<PlistUid>().value, 7u);
}

TEST(PropertyList, DamagedInputGivesAnError)
{
    const QByteArray good = PropertyList::toData(sample(), PropertyList::Format::Binary);
    const QByteArray cases[] = {QByteArray(), QByteArray("hello"), good.left(good.size() / 2),
                                QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>"),
                                QByteArray("bplist00") + QByteArray(40, '\xff')};
    for (const QByteArray& c : cases) {
        Error error;
        EXPECT_FALSE(PropertyList::fromData(c, &error).isValid());
        EXPECT_TRUE(error.isValid());
    }
}

// libplist asserts (and so aborts) on a string or key whose length is not
// strlen; such documents are refused with an error instead.
TEST(PropertyList, NulInAStringOrKeyGivesAnError)
{
    const auto sound = test::propertyListsWithNul('-');
    const auto faulty = test::propertyListsWithNul();
    ASSERT_EQ(sound.size(), faulty.size());
    for (size_t i = 0; i < faulty.size(); ++i) {
        SCOPED_TRACE(faulty[i].first);
        Error error;
        const QVariant read = PropertyList::fromData(sound[i].second, &error);
        ASSERT_TRUE(read.isValid()) << error.description().toStdString();
        QStringList texts = read.toMap().keys() + QStringList{read.toString()};
        for (const QVariant& v : read.toMap())
            texts.append(v.toString());
        EXPECT_TRUE(texts.join('|').contains(QStringLiteral("a-b")));

        EXPECT_FALSE(PropertyList::fromData(faulty[i].second, &error).isValid());
        EXPECT_EQ(error.domain(), PropertyList::ErrorDomain);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("The property list holds a string or key with a NUL character."));
    }
}

TEST(PropertyList, UnwritableValueGivesAnError)
{
    Error error;
    EXPECT_TRUE(PropertyList::toData(QVariantMap{{"x", QVariant()}}, PropertyList::Format::Xml, &error).isEmpty());
    EXPECT_TRUE(error.isValid());
}

using PropertyListFile = qv::test::HomeTest;

TEST_F(PropertyListFile, WriteIsAtomicAndReadable)
{
    const QString path = home.path() + "/sub/file.plist";
    ASSERT_TRUE(PropertyList::toFile(sample(), path, PropertyList::Format::Xml));
    EXPECT_EQ(PropertyList::fromFile(path).toMap().value("string").toString(), QStringLiteral("Grüße"));
    EXPECT_FALSE(QFile::exists(path + ".tmp"));
}

TEST(PropertyList, OrderedDictionaryKeepsItsKeyOrderInBothFormats)
{
    PlistOrderedDictionary ordered;
    ordered.entries = {{"zeta", qint64(1)}, {"alpha", QStringLiteral("a")}, {"mid", 2.5}, {"beta", true}};
    for (const auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
        SCOPED_TRACE(format == PropertyList::Format::Binary ? "binary" : "xml");
        Error error;
        const QByteArray data = PropertyList::toData(QVariant::fromValue(ordered), format, &error);
        ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
        // libplist reads keys in file order.
        plist_t root = nullptr;
        if (format == PropertyList::Format::Binary)
            plist_from_bin(data.constData(), uint32_t(data.size()), &root);
        else
            plist_from_xml(data.constData(), uint32_t(data.size()), &root);
        ASSERT_NE(root, nullptr);
        QStringList keys;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(root, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(root, it, &key, &value);
            if (!value)
                break;
            keys.append(QString::fromUtf8(key));
            free(key);
        }
        free(it);
        plist_free(root);
        EXPECT_EQ(keys, QStringList({"zeta", "alpha", "mid", "beta"}));
        // Read back as any dictionary.
        const QVariantMap back = PropertyList::fromData(data).toMap();
        EXPECT_EQ(back.value("zeta").toLongLong(), 1);
        EXPECT_EQ(back.value("alpha").toString(), "a");
        EXPECT_EQ(back.value("mid").toDouble(), 2.5);
        EXPECT_EQ(back.value("beta").metaType().id(), QMetaType::Bool);
    }
}
