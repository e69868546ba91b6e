/*
 * Exercises the byte-buffer helpers: Base64, hex and ASCII85 text, digests, gzip and zlib,
 * scanning, splitting and stream writing. Many tests walk a table of inputs and expected results,
 * with a trace naming the failing row, and several then send random data through an encoder and
 * its decoder. Where a helper returns an optional, the empty optional means refused input and
 * differs from a valid empty result. The file tests share a fixture that redirects the temporary
 * folder, so that they can check both the destination and what was left behind.
 */
#include <MVKit/MVDataExtensions.h>

#include <platform/Assert.h>
#include <testing/TempHome.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Gzip with zlib itself, so the tests do not trust the code under test.
QByteArray gzip(const QByteArray& data)
{
    // Zero-filling leaves the allocator fields null, which tells zlib to use its default ones.
    z_stream s{};
    // 15 is the largest window size, and adding 16 asks zlib for a gzip header and trailer in
    // place of its own format.
    EXPECT_EQ(deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The bound covers the worst case for this stream, so one deflate call with Z_FINISH is enough
    // and must report the end of the stream.
    QByteArray out(int(deflateBound(&s, uLong(data.size()))), '\0');
    // The stream field is not const by default, but zlib just reads the input.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.truncate(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

// The zlib format does not record the original size, so the caller has to supply it. If the value
// is too small, uncompress fails and so does the check.
QByteArray zlibUncompress(const QByteArray& data, qsizetype expected)
{
    QByteArray out(expected, '\0');
    uLongf len = uLongf(expected);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                         reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size())),
              Z_OK);
    out.truncate(qsizetype(len));
    return out;
}

// Taking int values allows bytes such as 0xde, which do not fit a signed char in braces, and zero
// bytes, at which a string literal would be cut off.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// The bytes differ from run to run, so a test may check just what holds for arbitrary content,
// such as a round trip.
QByteArray randomData(qsizetype n)
{
    QByteArray b(n, '\0');
    for (auto& c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

const QByteArray kFeed = "<?xml version=\"1.0\"?>\n<rss><channel><item>Release 2.1</item></channel></rss>\n";

} // namespace

TEST(MVDataExtensions, Base64EncodingWithAndWithoutLines)
{
    const QByteArray b48(48, 'x'); // exactly 64 characters of Base64
    // One byte more than a full line: 49 bytes give 68 characters, split into 64 and 4.
    const QByteArray b49(49, 'x');
    const QByteArray b96(96, 'x'); // exactly two lines
    struct Case
    {
        QByteArray data;
        bool newlines;
        QStringList lines;
    } cases[] = {
        {"", true, {""}},
        {"Hello", true, {"SGVsbG8="}},
        {b48, true, {QString(b48.toBase64())}},
        {b49, true, {QString(b49.toBase64().left(64)), QString(b49.toBase64().mid(64))}},
        {b96, true, {QString(b96.toBase64().left(64)), QString(b96.toBase64().mid(64))}},
        {b96, false, {QString(b96.toBase64())}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        // Joining puts line feeds between lines only, so the full line made from 48 bytes must
        // have none after it.
        EXPECT_EQ(base64EncodedStringWithNewlines(c.data, c.newlines), c.lines.join(u'\n'));
    }
    // The short forms break lines; the "data" forms give the same text.
    EXPECT_EQ(base64EncodedString(b96), base64EncodedStringWithNewlines(b96, true));
    EXPECT_EQ(dataByEncodingBase64(b96), base64EncodedString(b96));
    // With line breaks turned off, the 128 characters stay on one line.
    EXPECT_EQ(dataByEncodingBase64WithNewlines(b96, false), QString(b96.toBase64()));
}

TEST(MVDataExtensions, Base64DecodingIsLenientAboutFormattingOnly)
{
    struct Case
    {
        QString text;
        // Empty text is valid and gives empty data, while std::nullopt stands for malformed text,
        // so the two must not be confused.
        std::optional<QByteArray> result;
    } cases[] = {
        {"SGVsbG8=", QByteArray("Hello")},
        {"SGVs\nbG8=\n", QByteArray("Hello")},
        {" SG Vs\r\n\tbG8= ", QByteArray("Hello")},
        {"SGVsbA==", QByteArray("Hell")},
        {"", QByteArray("")},
        {"SGVsbG8", std::nullopt},   // a quad short
        {"SGV=sbG8", std::nullopt},  // padding inside
        {"SGVsb===", std::nullopt},  // three pads
        {"S", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(dataFromBase64String(c.text), c.result);
    }
    const QByteArray data = randomData(1000);
    // The encoder breaks lines here, so the decoder has to skip them. 1000 bytes leave one over
    // after 333 groups of three, which also brings in two padding characters.
    EXPECT_EQ(dataFromBase64String(base64EncodedString(data)), data);
}

TEST(MVDataExtensions, DigestsOfEmptyAndSampleDataInLowerCaseHex)
{
    struct Case
    {
        // The text form and the raw form of one digest stand side by side, so that they can be
        // checked against each other.
        QString (*fn)(const QByteArray&);
        QByteArray (*raw)(const QByteArray&);
        QByteArray data;
        QString hex;
    } cases[] = {
        {md5DigestString, md5Digest, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {md5DigestString, md5Digest, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {sha1DigestString, sha1Digest, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {sha1DigestString, sha1Digest, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {sha256DigestString, sha256Digest, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {sha256DigestString, sha256Digest, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {sha512DigestString, sha512Digest, "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {sha512DigestString, sha512Digest, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex.toStdString());
        EXPECT_EQ(c.fn(c.data), c.hex);
        // Each byte becomes two hex digits: the 16 bytes of an MD5 digest match 32 characters.
        EXPECT_EQ(c.raw(c.data).size() * 2, c.hex.size());
        EXPECT_EQ(hexString(c.raw(c.data)), c.hex);
    }
}

TEST(MVDataExtensions, HexConversion)
{
    // Separators are skipped before the digits are paired, so it is the number of digits that has
    // to be even, not the length of the text.
    struct Case
    {
        QString text;
        QByteArray data;
    } cases[] = {
        {"DE AD be:ef", bytes({0xde, 0xad, 0xbe, 0xef})},
        {"de-ad\nBE\tEF", bytes({0xde, 0xad, 0xbe, 0xef})},
        {"00 0f FF", bytes({0x00, 0x0f, 0xff})},
        {"abc", QByteArray()},     // odd count
        {"xyz! ", QByteArray()},   // no digits
        {"", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(dataWithHexString(c.text), c.data);
        EXPECT_EQ(initWithHexString(c.text), c.data);
    }
    // Small bytes keep their leading zero; without it the digits could not be paired again when
    // decoding.
    EXPECT_EQ(hexString(bytes({0x00, 0x0f, 0xff})), "000fff");
    EXPECT_EQ(hexString(QByteArray()), "");
    const QByteArray data = randomData(64);
    EXPECT_EQ(dataWithHexString(hexString(data)), data);

    EXPECT_EQ(valueForHexCharacter(u'7'), 7);
    EXPECT_EQ(valueForHexCharacter(u'a'), 10);
    EXPECT_EQ(valueForHexCharacter(u'F'), 15);
    // A character that is no hex digit raises an assertion instead of giving a marker value, so
    // callers must filter first.
    try {
        valueForHexCharacter(u'g');
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_STREQ(e.what(), "non hex character in valueForHexCharacter()");
    }
}

TEST(MVDataExtensions, ScanningCharacterRuns)
{
    QString out = "stale";
    // The runs 12, 34 and Ab are joined and keep their letter case.
    EXPECT_TRUE(scanAllHexCharactersIntoString(u"zz12 x34:Ab", &out));
    EXPECT_EQ(out, "1234Ab");
    EXPECT_TRUE(scanAllCharactersFromSet(u"a1b22c", u"12", &out));
    EXPECT_EQ(out, "122");
    // The last argument is the position to start from: index 2 lies just after 12, so 34 is what
    // remains.
    EXPECT_TRUE(scanAllHexCharactersIntoString(u"12 34", &out, 2));
    EXPECT_EQ(out, "34");
    // A scan without a match returns false and also clears the earlier result.
    EXPECT_FALSE(scanAllHexCharactersIntoString(u"xyz", &out));
    EXPECT_EQ(out, "");
    try {
        scanAllHexCharactersIntoString(u"12", nullptr);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_STREQ(e.what(), "Invalid parameter not satisfying: NULL != stringValue");
    }
}

TEST(MVDataExtensions, Ascii85Encoding)
{
    // Four bytes form one number, written as five base-85 digits counted from '!'. For "Man " the
    // digits are 24, 73, 80, 78 and 61, giving 9jqo^. A shorter last group of n bytes gives n + 1
    // characters, as "is" becomes Bla.
    struct Case
    {
        QByteArray data;
        QString text;
    } cases[] = {
        {"", ""},
        {bytes({0, 0, 0, 0}), "z"},
        {bytes({0}), "!!"},
        {bytes({0, 0, 0}), "!!!!"}, // a partial group of zeros is no "z"
        {bytes({0, 0, 0, 0, 0}), "z!!"},
        {"Man ", "9jqo^"},
        {"Man is", "9jqo^Bla"},
        {bytes({0xff, 0xff, 0xff, 0xff}), "s8W-!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ascii85String(c.data), c.text);
        EXPECT_EQ(dataWithASCII85String(c.text), c.data);
    }
    // Lengths 0 to 39 meet every remainder of the division by four, with and without whole groups
    // before it.
    for (int n = 0; n < 40; ++n) {
        const QByteArray data = randomData(n);
        EXPECT_EQ(dataWithASCII85String(ascii85String(data)), data) << n;
    }
    // A trailing single character is dropped.
    EXPECT_EQ(dataWithASCII85String("9jqo^!"), QByteArray("Man "));
    // Not representable in 7-bit ASCII.
    EXPECT_EQ(dataWithASCII85String(QStringLiteral("9jqo\u00e9")), std::nullopt);
}

TEST(MVDataExtensions, Ascii85DecodingErrors)
{
    // Digits run from '!' to 'u', so 'v' is the first character past them. Whitespace is refused
    // here, unlike in the hex and Base64 decoders. The message gives the character code in octal:
    // '~' is 126, written 0176.
    struct Case
    {
        QString text;
        const char* reason;
    } cases[] = {
        {"!!z", "ASCII85: z inside ascii85 5-tuple"},
        {"9jqo^~>", "ASCII85: bad character in ascii85 string: 0176"},
        {"9jq o^", "ASCII85: bad character in ascii85 string: 040"},
        {"9jqo^\n", "ASCII85: bad character in ascii85 string: 012"},
        {"v", "ASCII85: bad character in ascii85 string: 0166"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        try {
            dataWithASCII85String(c.text);
            ADD_FAILURE() << "no error";
        } catch (const MVNamedException& e) {
            // The name gives the kind of error and the reason its detail, so callers can tell the
            // kind without reading the message.
            EXPECT_EQ(e.name(), "ASCII85Error");
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

TEST(MVDataExtensions, GzipInflationWhilePossible)
{
    QByteArray damaged = gzip(gzip(kFeed));
    // The changed byte lies in the body of the outer layer, so the first inflation already fails.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
    QByteArray badCrc = gzip(kFeed);
    // The last eight bytes of a gzip stream are a four-byte checksum and a four-byte length. Six
    // from the end falls in the checksum, so the content inflates well and only the final
    // comparison fails.
    badCrc[badCrc.size() - 6] = char(badCrc[badCrc.size() - 6] ^ 0x01);
    struct Case
    {
        const char* name;
        QByteArray input;
        // Data that is not gzip comes back unchanged, and so do the three magic bytes alone. Data
        // that starts as gzip but cannot be finished gives std::nullopt, not the last good layer.
        std::optional<QByteArray> result;
    } cases[] = {
        {"plain XML unchanged", kFeed, kFeed},
        {"once", gzip(kFeed), kFeed},
        {"gzip of gzip", gzip(gzip(kFeed)), kFeed},
        {"three times", gzip(gzip(gzip(kFeed))), kFeed},
        {"empty", QByteArray(""), QByteArray("")},
        {"three magic bytes only", bytes({0x1f, 0x8b, 0x08}), bytes({0x1f, 0x8b, 0x08})},
        {"damaged", damaged, std::nullopt},
        {"bad checksum", badCrc, std::nullopt},
        {"truncated", gzip(kFeed).left(20), std::nullopt},
        {"short content", gzip("ab"), QByteArray("ab")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inflateGzipWhilePossible(c.input), c.result);
    }
}

TEST(MVDataExtensions, BoundedInflationStopsAtItsLimit)
{
    const QByteArray big = QByteArray(1 << 20, 'a');
    struct Case
    {
        const char* name;
        QByteArray input;
        // The limit applies to inflated output: plain data of 1048576 bytes passes with a limit of
        // 10. In the nested case the first layer yields a small gzip stream within the limit, and
        // the second stops at 524288 bytes.
        qsizetype limit;
        std::optional<QByteArray> result;
        bool tooLarge;
    } cases[] = {
        {"exactly the limit", gzip(big), big.size(), big, false},
        {"one byte past", gzip(big), big.size() - 1, std::nullopt, true},
        {"the inner layer past", gzip(gzip(big)), big.size() / 2, std::nullopt, true},
        {"plain data is not inflated", big, 10, big, false},
        {"damaged within the limit", gzip(kFeed).left(20), 1 << 20, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from the opposite of the expected value proves that the call writes the flag in
        // both directions.
        bool tooLarge = !c.tooLarge;
        EXPECT_EQ(inflateGzipWhilePossible(c.input, c.limit, &tooLarge), c.result);
        EXPECT_EQ(tooLarge, c.tooLarge);
    }
}

TEST(MVDataExtensions, GzipAndZlibBuffers)
{
    // Highly compressible: the output buffer must grow many times.
    const QByteArray big = QByteArray(2 * 1024 * 1024, 'a') + randomData(5000);
    EXPECT_EQ(inflateGzip(gzip(big)), big);
    EXPECT_EQ(inflateGzip(gzip(kFeed) + "trailing bytes"), kFeed); // first member only
    // A single inflation demands gzip input, whereas inflateGzipWhilePossible hands plain data
    // back.
    EXPECT_EQ(inflateGzip(kFeed), std::nullopt);
    EXPECT_EQ(inflateGzip(QByteArray("")), QByteArray(""));

    const auto deflated = mv_deflate(big);
    ASSERT_TRUE(deflated);
    // The run of 2 MiB shrinks to a few thousand bytes and the 5000 random ones hardly at all, far
    // below a tenth of the input.
    EXPECT_LT(deflated->size(), big.size() / 10);
    EXPECT_EQ(zlibUncompress(*deflated, big.size()), big); // plain zlib format
    EXPECT_EQ(mv_inflate(*deflated), big);
    const QByteArray noise = randomData(100000); // deflates to more than its size
    // Deflating noise needs an output buffer larger than the input, so one sized by the input
    // alone would not do.
    EXPECT_EQ(mv_inflate(*mv_deflate(noise)), noise);
    EXPECT_EQ(mv_deflate(QByteArray("")), QByteArray(""));
    EXPECT_EQ(mv_inflate(QByteArray("")), QByteArray(""));
    EXPECT_EQ(mv_inflate(gzip(kFeed)), std::nullopt); // gzip is not zlib format
    // A stream cut after ten bytes must be refused, not returned as far as it got.
    EXPECT_EQ(mv_inflate(mv_deflate(kFeed)->left(10)), std::nullopt);
}

namespace {

// A private temporary folder for the test, so that leftovers can be counted.
class GzipFileTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        // Whether the variable was set is stored apart from its value, so that TearDown can remove
        // it again instead of leaving it set to empty text.
        m_savedTmp = qgetenv("TMPDIR");
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        // Both folders are members and exist before this runs, so they lie in the usual temporary
        // folder; what the code under test creates afterwards goes to m_tmp.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }
    void TearDown() override
    {
        // TearDown also runs after a failed test, so the changed variable does not reach the tests
        // that follow.
        if (m_hadTmp)
            qputenv("TMPDIR", m_savedTmp);
        else
            qunsetenv("TMPDIR");
    }
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        // The file is closed when f goes out of scope, so the content is on disk before the caller
        // uses the path.
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // A file that cannot be opened reads as empty, so tests that expect no file check its
    // existence separately.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList tmpEntries() const
    {
        // Hidden entries are counted too, since a leftover may have a name starting with a dot.
        return QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    // This just names the file. It must not exist yet when inflateGzipAtPath is called, which
    // raises otherwise.
    QString dest() const { return m_dir.filePath("feed.xml"); }

    QTemporaryDir m_dir;
    QTemporaryDir m_tmp;
    QByteArray m_savedTmp;
    bool m_hadTmp = false;
};

} // namespace

TEST_F(GzipFileTest, InflatesAFileInChunks)
{
    // As hex the data takes 200000 characters with four random bits in each, so it compresses to
    // roughly half and both sides need many chunks.
    const QByteArray big = randomData(100000).toHex(); // several 16 KiB chunks each way
    EXPECT_TRUE(inflateGzipAtPath(write("in.gz", gzip(big)), dest()));
    EXPECT_EQ(read(dest()), big);
}

TEST_F(GzipFileTest, FailedInflationReportsFailureAndLeavesNoFile)
{
    // Random bytes hardly compress, so cutting the last 100 bytes makes the failure show up after
    // nearly all output has been produced.
    const QByteArray gz = gzip(randomData(50000));
    QByteArray corrupt = gz;
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x55);
    struct Case
    {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"truncated", gz.left(gz.size() - 100)},
        {"header only", gz.left(10)},
        {"corrupt", corrupt},
        {"not gzip", kFeed},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString src = write(QStringLiteral("%1.gz").arg(c.name), c.content);
        EXPECT_FALSE(inflateGzipAtPath(src, dest()));
        EXPECT_FALSE(QFileInfo::exists(dest()));
        // Unlike the in-memory form, which returns plain or empty data unchanged, the path form
        // reports failure when there is no gzip layer at all.
        EXPECT_FALSE(inflateGzipWhilePossibleAtPath(src, dest()));
        EXPECT_FALSE(QFileInfo::exists(dest()));
        EXPECT_EQ(read(src), c.content); // the source is never touched
    }
    // The failed runs, too, must have cleaned up their intermediate files.
    EXPECT_EQ(tmpEntries(), QStringList());
}

TEST_F(GzipFileTest, InflatesWhilePossibleThroughAPrivateFolderThatIsRemoved)
{
    EXPECT_TRUE(inflateGzipWhilePossibleAtPath(write("in.gz", gzip(gzip(gzip(kFeed)))), dest()));
    EXPECT_EQ(read(dest()), kFeed);
    EXPECT_EQ(tmpEntries(), QStringList());

    // The outer layers are fine, an inner one is damaged: no destination either.
    QByteArray inner = gzip(kFeed);
    inner[inner.size() - 6] = char(inner[inner.size() - 6] ^ 0x01);
    // The earlier success left this file behind; without removing it the check below would say
    // nothing about the second call.
    QFile::remove(dest());
    EXPECT_FALSE(inflateGzipWhilePossibleAtPath(write("bad.gz", gzip(gzip(inner))), dest()));
    EXPECT_FALSE(QFileInfo::exists(dest()));
    EXPECT_EQ(tmpEntries(), QStringList());
}

TEST_F(GzipFileTest, InPlaceInflationKeepsTheSourceOnFailure)
{
    QByteArray inner = gzip(kFeed);
    inner[inner.size() - 6] = char(inner[inner.size() - 6] ^ 0x01);
    const QByteArray content = gzip(inner);
    const QString path = write("same.gz", content);
    // Source and destination are the same file and the outer layer is sound. Writing the result of
    // that layer back too early would lose the original, so the file may change only after the
    // last layer has succeeded.
    EXPECT_FALSE(inflateGzipWhilePossibleAtPath(path, path));
    EXPECT_EQ(read(path), content);

    const QString good = write("good.gz", gzip(gzip(kFeed)));
    // An existing destination is accepted here, whereas inflateGzipAtPath refuses one.
    EXPECT_TRUE(inflateGzipWhilePossibleAtPath(good, good));
    EXPECT_EQ(read(good), kFeed);
}

TEST_F(GzipFileTest, Preconditions)
{
    const QString src = write("in.gz", gzip(kFeed));
    const QString existing = write("exists.xml", "x");
    struct Case
    {
        QString from;
        QString to;
        QString text;
    } cases[] = {
        {"", dest(), "Invalid parameter not satisfying: 0 < [inFromPath length]"},
        {src, "", "Invalid parameter not satisfying: 0 < [inToPath length]"},
        {m_dir.filePath("missing.gz"), dest(), "File must exists and must not be a dir at " + m_dir.filePath("missing.gz")},
        {m_dir.path(), dest(), "File must exists and must not be a dir at " + m_dir.path()},
        {src, existing, "File must not exists at " + existing},
    };
    for (const auto& c : cases) {
        try {
            inflateGzipAtPath(c.from, c.to);
            ADD_FAILURE() << "no assertion for " << c.text.toStdString();
        } catch (const qv::AssertionFailure& e) {
            // The full text is compared because it carries the path, which differs from run to
            // run.
            EXPECT_EQ(e.text(), c.text);
        }
    }
    // The refusal has to come before the destination is opened, so the old content is still there.
    EXPECT_EQ(read(existing), "x");
}

TEST(MVDataExtensions, BufferOperations)
{
    EXPECT_EQ(dataByRemovingNilCharacters(bytes({0x00, 0x41, 0x00, 0x00, 0x42, 0x00})), "AB");
    // The stop byte is not part of the result, so a match at the first position gives nothing;
    // without a match the whole input comes back.
    EXPECT_EQ(subdataUntilByte("abc", 'a'), "");
    EXPECT_EQ(subdataUntilByte("abcb", 'b'), "a");
    EXPECT_EQ(subdataUntilByte("abc", 'x'), "abc");

    QByteArray d = "hello";
    appendString(d, QStringLiteral(" w\u00f6rld"));
    // Besides the usual C conversions, %@ takes a QString.
    appendFormat(d, " %d/%@", 42, QStringLiteral("x"));
    EXPECT_EQ(d, QByteArray("hello w\xc3\xb6rld 42/x"));

    struct Case
    {
        quint64 position;
        QByteArray head;
        QByteArray rest;
    } cases[] = {{0, "", "abc"}, {1, "a", "bc"}, {3, "abc", ""}};
    // The head is returned and the buffer keeps the rest. Position 3 equals the size and is still
    // valid, leaving the buffer empty.
    for (const auto& c : cases) {
        QByteArray buf = "abc";
        EXPECT_EQ(splitAtPosition(buf, c.position), c.head);
        EXPECT_EQ(buf, c.rest);
    }
    QByteArray buf = "abc";
    try {
        splitAtPosition(buf, 4);
        ADD_FAILURE() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_STREQ(e.what(), "split postion out of range");
    }
    // The range is checked before anything is moved, so the buffer survives the exception whole.
    EXPECT_EQ(buf, "abc");
}

TEST(MVDataExtensions, WritingDataToAStream)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const QByteArray data = randomData(100000);
    EXPECT_TRUE(writeData(&buffer, data));
    // Writing nothing counts as success and adds nothing to the stream.
    EXPECT_TRUE(writeData(&buffer, QByteArray()));
    EXPECT_EQ(buffer.data(), data);

    // This buffer is never opened, so QIODevice refuses the write.
    QBuffer closed;
    qv::Error error;
    EXPECT_FALSE(writeData(&closed, "x", &error));
    EXPECT_TRUE(error.isValid());
    EXPECT_EQ(error.domain(), "com.tessarine.error.mvkit");
    // The error argument is optional; without it the return value alone reports the failure.
    EXPECT_FALSE(writeData(&closed, "x"));
}
