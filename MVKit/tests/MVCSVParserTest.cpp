/*
 * Checks the CSV parser and the transformer that prepares values for saving as CSV. A parser is
 * built from text, separator, header flag and optional field names, and then either returns its
 * rows as a list or passes them one by one to a callback. Rows are maps from field name to text,
 * so the tests compare names and contents together.
 */
#include <MVKit/MVCSVParser.h>

#include <platform/Assert.h>

#include <gtest/gtest.h>

using Row = MVCSVParser::Row;

// The header line supplies the keys and is not returned as a row. In the data line, quotes protect
// the separator and each doubled quote becomes a single one.
TEST(MVCSVParser, HeaderQuotesAndDoubledQuotes)
{
    MVCSVParser parser(QStringLiteral("a,b\nx,\"one, \"\"two\"\"\"\n"), QStringLiteral(","), true);
    const auto rows = parser.arrayOfParsedRows();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->at(0), (Row{{"a", "x"}, {"b", "one, \"two\""}}));
}

TEST(MVCSVParser, RowsAndGeneratedNames)
{
    const struct
    {
        const char* name;
        QString text;
        QString separator;
        QList<Row> rows;
        // Read after parsing, because names are generated as columns turn up. A short row simply
        // lacks the later keys: "z" in the second row gives FIELD_1 only.
        QStringList fieldNames;
    } cases[] = {
        {"generated names", "p;q;r", ";", {Row{{"FIELD_1", "p"}, {"FIELD_2", "q"}, {"FIELD_3", "r"}}},
         {"FIELD_1", "FIELD_2", "FIELD_3"}},
        {"blank lines skipped, trailing break adds nothing", "a,b\n\n\nc,d\n", ",",
         {Row{{"FIELD_1", "a"}, {"FIELD_2", "b"}}, Row{{"FIELD_1", "c"}, {"FIELD_2", "d"}}},
         {"FIELD_1", "FIELD_2"}},
        {"multi-character separator", "a|b||c", "||", {Row{{"FIELD_1", "a|b"}, {"FIELD_2", "c"}}},
         {"FIELD_1", "FIELD_2"}},
        {"empty field between separators", "a,,c", ",",
         {Row{{"FIELD_1", "a"}, {"FIELD_2", ""}, {"FIELD_3", "c"}}}, {"FIELD_1", "FIELD_2", "FIELD_3"}},
        {"line break and separator inside quotes", "\"x\ny\",\"\"\r\nz", ",",
         {Row{{"FIELD_1", "x\ny"}, {"FIELD_2", ""}}, Row{{"FIELD_1", "z"}}}, {"FIELD_1", "FIELD_2"}},
        {"unclosed quote ends the row and the parse", "a,\"open\nb,c", ",", {Row{{"FIELD_1", "a"}}},
         {"FIELD_1"}},
    };
    for (const auto& c : cases) {
        MVCSVParser parser(c.text, c.separator, false);
        const auto rows = parser.arrayOfParsedRows();
        ASSERT_TRUE(rows) << c.name;
        EXPECT_EQ(*rows, c.rows) << c.name;
        EXPECT_EQ(parser.fieldNames(), c.fieldNames) << c.name;
    }
}

// These texts give no result at all instead of an empty list. A header without any data row counts
// as unreadable too.
TEST(MVCSVParser, UnreadableTextsGiveNothing)
{
    // A blank first line ends the attempt, unlike blank lines between rows, which are skipped.
    EXPECT_FALSE(MVCSVParser(QStringLiteral("\na,b"), QStringLiteral(","), false).arrayOfParsedRows());
    EXPECT_FALSE(MVCSVParser(QStringLiteral("a,b"), QStringLiteral(","), true).arrayOfParsedRows());
    EXPECT_FALSE(MVCSVParser(QString(), QStringLiteral(","), false).arrayOfParsedRows());
}

// Only one name is given for three columns. The others are numbered by column position, so the
// second becomes FIELD_2 and not FIELD_1.
TEST(MVCSVParser, ReceiverGetsRowsInOrderAndGivenNamesAreExtended)
{
    MVCSVParser parser(QStringLiteral("1,2,3\n4,5"), QStringLiteral(","), false, {"id"});
    QList<Row> seen;
    parser.parseRowsForReceiver([&](const Row& r) { seen << r; });
    EXPECT_EQ(seen, (QList<Row>{Row{{"id", "1"}, {"FIELD_2", "2"}, {"FIELD_3", "3"}}, Row{{"id", "4"}, {"FIELD_2", "5"}}}));
}

// The constructor itself refuses a bad separator, before any parsing. ",\n" shows that a line
// break is refused anywhere in it, not just alone.
TEST(MVCSVParser, SeparatorRule)
{
    for (const char* bad : {"", "\"", ",\n", "\r"}) {
        try {
            MVCSVParser(QStringLiteral("a"), QString::fromLatin1(bad), false);
            ADD_FAILURE() << "accepted separator " << bad;
        } catch (const qv::AssertionFailure& e) {
            EXPECT_STREQ(e.what(), "CSV separator string must not be empty and must not contain the double quote "
                                   "character or newline characters.");
        }
    }
}

TEST(MVCSVSaveValueTransformer, CleansTextsAndRefusesOtherValues)
{
    const MVCSVSaveValueTransformer t;
    // Comma and semicolon become underscores, the double quote two single quotes, the tab four
    // spaces, and the line break at the end disappears.
    EXPECT_EQ(t.transformedValue(QStringLiteral("a,b\"c\td;e\r\n")).toString(), QStringLiteral("a_b''c    d_e"));
    // A number is not turned into text; like an invalid value it gives an invalid variant.
    EXPECT_FALSE(t.transformedValue(42).isValid());
    EXPECT_FALSE(t.transformedValue(QVariant()).isValid());
    EXPECT_FALSE(MVCSVSaveValueTransformer::allowsReverseTransformation());
    EXPECT_EQ(MVCSVSaveValueTransformer::transformedValueClass(), QStringLiteral("text"));
}
