// The kit's CDATA wrapping of user text must read back as the same
// characters through the record reader, whatever the text holds.
#include <MVKit/MVStringExtensions.h>
#include <xml-services/tests/TestRecords.h>

#include <gtest/gtest.h>

TEST(CDataRoundTrip, WrappedTextReadsBackUnchanged)
{
    for (const QString& text : {QStringLiteral("a]]>b"), QStringLiteral("]]>"), QStringLiteral("x]]>]]>y"),
                                QStringLiteral("<Item>&amp;</Item>"), QStringLiteral("plain")}) {
        const QByteArray xml = "<GetItemResponse><Ack>Success</Ack><Item><Title>" + cdataString(text).toUtf8() +
                               "</Title></Item></GetItemResponse>";
        auto r = QTGetItemResponseType::requestWithXMLData(xml);
        ASSERT_TRUE(r && r->item()) << text.toStdString();
        EXPECT_EQ(r->item()->title(), text);
    }
}
