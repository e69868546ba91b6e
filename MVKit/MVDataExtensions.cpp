/*
 * Turns byte buffers into text and back (Base64, hex, ASCII85), computes digests, and packs or
 * unpacks zlib and gzip data in memory, in files and on streams. In-memory unpacking goes through
 * inflateBuffer, where the window bits choose between the gzip and zlib wrappers; files go through
 * inflateFileInto in fixed chunks. The "while possible" forms repeat a single pass until the gzip
 * signature is gone, and the file form parks its intermediate results in a temporary folder.
 * Failures show up in three ways: an empty optional or false for bad data, an assertion for a
 * broken precondition, and MVNamedException for malformed ASCII85. The functions keep no state
 * between calls.
 */
#include "MVDataExtensions.h"

#include "MVLog.h"

#include <platform/Assert.h>
#include <platform/Crypto.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>

#include <limits>
#include <zlib.h>

namespace {

// Errors from writeData carry this domain. The text equals MVKitErrorDomain in MVCrypter.h, so
// changing one alone would split the domain in two.
const QString kMVKitErrorDomain = QStringLiteral("com.tessarine.error.mvkit");

// Counts '=' as part of the alphabet so that padding survives the filter in dataFromBase64String
// and can be checked there.
bool isBase64Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// zlib takes 32-bit lengths.
bool fitsZlib(const QByteArray& data)
{
    return quint64(data.size()) <= std::numeric_limits<uInt>::max();
}

// Shared by the gzip and zlib forms: grows the output by half the input
// length at a time and reads only the first stream.
std::optional<QByteArray> inflateBuffer(const QByteArray& data, int windowBits,
                                        qsizetype maxSize = std::numeric_limits<qsizetype>::max(),
                                        bool* tooLarge = nullptr)
{
    // Without input zlib would never reach the end of a stream, so empty data would count as a
    // failure; it is handed back instead, matching mv_deflate.
    if (data.isEmpty())
        return data;
    if (!fitsZlib(data))
        return std::nullopt;

    // For a 100-byte input the buffer starts at 150 bytes and then grows by 1024, because half the
    // input (50) is below the minimum step.
    const qsizetype half = data.size() / 2;
    // A tiny input may still expand a lot; never grow by nothing.
    const qsizetype step = std::max<qsizetype>(half, 1024);
    QByteArray out(data.size() + half, Qt::Uninitialized);

    // Zeroed fields make zlib use its own allocator; they have to be set before inflateInit2 reads
    // them.
    z_stream strm{};
    // The cast only satisfies zlib's non-const field; inflate reads the input and does not write
    // to it.
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    strm.avail_in = uInt(data.size());
    if (inflateInit2(&strm, windowBits) != Z_OK)
        return std::nullopt;

    // One byte past the limit is room enough to see it passed.
    const qsizetype cap = maxSize < std::numeric_limits<qsizetype>::max() ? maxSize + 1 : maxSize;
    int status = Z_OK;
    // Z_OK means there is more to do. A complete stream leaves the loop with Z_STREAM_END; input
    // that runs out early leaves it with Z_BUF_ERROR, and damaged input with another error code.
    while (status == Z_OK) {
        if (qsizetype(strm.total_out) > maxSize) {
            // Stopped as soon as the output passes the limit, never after.
            inflateEnd(&strm);
            if (tooLarge)
                *tooLarge = true;
            return std::nullopt;
        }
        if (qsizetype(strm.total_out) >= out.size())
            out.resize(std::min<qsizetype>(out.size() + step, cap));
        const qsizetype produced = qsizetype(strm.total_out);
        const quint64 freeSpace = quint64(out.size() - produced);
        // Computed anew on every turn, since the resize above may have moved the buffer.
        strm.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        // The free space is clipped to what zlib's 32-bit field holds; a larger buffer is simply
        // filled over several turns.
        strm.avail_out = uInt(std::min<quint64>(freeSpace, std::numeric_limits<uInt>::max()));
        status = inflate(&strm, Z_SYNC_FLUSH);
    }
    const qsizetype produced = qsizetype(strm.total_out);
    const bool ended = inflateEnd(&strm) == Z_OK;
    // The check is needed again here because the last call can pass the limit and finish the
    // stream at once. With 100 bytes of input and a limit of 120, the first buffer holds 150
    // bytes, so a 140-byte result ends in one call without meeting the check inside the loop.
    if (produced > maxSize) {
        if (tooLarge)
            *tooLarge = true;
        return std::nullopt;
    }
    // Partial output is dropped: anything but a finished stream counts as a failure.
    if (status != Z_STREAM_END || !ended)
        return std::nullopt;
    out.truncate(produced);
    return out;
}

// Tests the two gzip signature bytes and the deflate method byte. The length test comes first so
// that shorter data is not indexed past its end.
bool startsWithGzipMagic(const QByteArray& data)
{
    return data.size() >= 3 && quint8(data[0]) == 0x1f && quint8(data[1]) == 0x8b && quint8(data[2]) == 0x08;
}

// A file that cannot be opened counts as not gzip, so a missing source makes
// inflateGzipWhilePossibleAtPath return false before the assertions of inflateGzipAtPath are
// reached.
bool fileStartsWithGzipMagic(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return startsWithGzipMagic(f.read(3));
}

// Streams the gzip file into an already opened destination.
bool inflateFileInto(QFile& source, QFile& destination)
{
    constexpr qsizetype kChunk = 16384;
    z_stream strm{};
    // 15 is the largest window size, and adding 16 tells zlib to expect a gzip header and trailer.
    if (inflateInit2(&strm, 15 + 16) != Z_OK)
        return false;

    QByteArray in(kChunk, Qt::Uninitialized);
    QByteArray out(kChunk, Qt::Uninitialized);
    bool ok = false;
    bool done = false;
    while (!done) {
        const qint64 n = source.read(in.data(), kChunk);
        if (n < 0)
            break;
        if (n == 0) {
            // End of file before the end of the gzip stream: truncated.
            break;
        }
        strm.next_in = reinterpret_cast<Bytef*>(in.data());
        strm.avail_in = uInt(n);
        bool failed = false;
        // One input chunk can expand to many output chunks. A completely filled output buffer
        // means more may be waiting, so the inner loop goes on before new input is read.
        do {
            strm.next_out = reinterpret_cast<Bytef*>(out.data());
            strm.avail_out = uInt(kChunk);
            const int ret = inflate(&strm, Z_SYNC_FLUSH);
            QV_ASSERT_TEXT(ret != Z_STREAM_ERROR, QStringLiteral("ret != Z_STREAM_ERROR"));
            if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
                failed = true;
                break;
            }
            // The bytes produced by this call are the chunk size less what was left free: 16384 -
            // 16000 leaves 384 to write.
            const qint64 have = kChunk - qint64(strm.avail_out);
            if (have > 0 && (destination.write(out.constData(), have) != have ||
                             destination.error() != QFileDevice::NoError)) {
                failed = true;
                break;
            }
            // Reaching the end of the stream is the one way to set ok; whatever follows the first
            // gzip member in the file is not read into the result.
            if (ret == Z_STREAM_END) {
                done = true;
                ok = true;
                break;
            }
            // No progress possible with this input: read more.
            if (ret == Z_BUF_ERROR)
                break;
        } while (strm.avail_out == 0);
        if (failed)
            break;
    }
    inflateEnd(&strm);
    // QFile buffers its writes, so a full disk may show only at the flush; its result therefore
    // counts too.
    return ok && destination.flush();
}

} // namespace

// --- Base64 ---

QString base64EncodedStringWithNewlines(const QByteArray& data, bool newlines)
{
    // 100 bytes encode to 136 characters, which become lines of 64, 64 and 8 with two line feeds
    // between them. Up to 48 bytes fit one line and need no break.
    const QByteArray encoded = data.toBase64();
    if (!newlines || encoded.size() <= 64)
        return QString::fromLatin1(encoded);
    QByteArray lines;
    lines.reserve(encoded.size() + encoded.size() / 64);
    for (qsizetype i = 0; i < encoded.size(); i += 64) {
        if (i > 0)
            lines.append('\n');
        lines.append(encoded.mid(i, 64));
    }
    return QString::fromLatin1(lines);
}

// Line breaks are on here; a caller that needs a single line has to use
// base64EncodedStringWithNewlines with false.
QString base64EncodedString(const QByteArray& data)
{
    return base64EncodedStringWithNewlines(data, true);
}

// Returns text in spite of its name, wrapped at 64 characters like base64EncodedString.
QString dataByEncodingBase64(const QByteArray& data)
{
    return base64EncodedString(data);
}

QString dataByEncodingBase64WithNewlines(const QByteArray& data, bool newlines)
{
    return base64EncodedStringWithNewlines(data, newlines);
}

// Filters first and validates what is left, so line breaks and spaces do no harm. The URL-safe
// characters '-' and '_' are dropped as well, not translated. Text without a single Base64
// character gives empty data, not none.
std::optional<QByteArray> dataFromBase64String(const QString& text)
{
    QByteArray filtered;
    const QByteArray utf8 = text.toUtf8();
    filtered.reserve(utf8.size());
    for (char c : utf8)
        if (isBase64Character(c))
            filtered.append(c);
    // Whole quads only, padding at the end only.
    if (filtered.size() % 4 != 0)
        return std::nullopt;
    // At most two pads may end the text. "QQ==" has its first pad at 2 of 4 and passes; "Q===" has
    // it at 1 and is refused; "QQ=A" fails in the loop because a letter follows the pad.
    const qsizetype firstPad = filtered.indexOf('=');
    if (firstPad >= 0) {
        if (firstPad < filtered.size() - 2)
            return std::nullopt;
        for (qsizetype i = firstPad; i < filtered.size(); ++i)
            if (filtered[i] != '=')
                return std::nullopt;
    }
    auto result = QByteArray::fromBase64Encoding(filtered, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

// --- Digests ---

QByteArray md5Digest(const QByteArray& data) { return qv::crypto::md5(data); }
QByteArray sha1Digest(const QByteArray& data) { return qv::crypto::sha1(data); }
QByteArray sha256Digest(const QByteArray& data) { return qv::crypto::sha256(data); }
QByteArray sha512Digest(const QByteArray& data) { return qv::crypto::sha512(data); }

// Two digits per byte give 32 characters here, 40 for SHA-1, 64 for SHA-256 and 128 for SHA-512.
QString md5DigestString(const QByteArray& data) { return hexOf(md5Digest(data)); }
QString sha1DigestString(const QByteArray& data) { return hexOf(sha1Digest(data)); }
QString sha256DigestString(const QByteArray& data) { return hexOf(sha256Digest(data)); }
QString sha512DigestString(const QByteArray& data) { return hexOf(sha512Digest(data)); }

// --- Hex ---

QString hexString(const QByteArray& data)
{
    return hexOf(data);
}

// Callers must filter their text first, as dataWithHexString does through
// scanAllHexCharactersIntoString; anything but a hex digit ends in the assertion.
int valueForHexCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    qv::raiseAssertion(QStringLiteral("non hex character in valueForHexCharacter()"));
}

// Separate runs are joined without a mark between them: "<1f 2a>" scanned for hex digits gives
// "1f2a". A negative location starts at 0, and one past the end finds nothing. The output string
// is replaced even when the result is false.
bool scanAllCharactersFromSet(QStringView text, QStringView characters, QString* stringValue, qsizetype location)
{
    QV_ASSERT_PARAM(stringValue != nullptr, "NULL != stringValue");
    QString collected;
    bool found = false;
    bool inRun = false;
    for (qsizetype i = std::max<qsizetype>(location, 0); i < text.size(); ++i) {
        if (characters.contains(text[i])) {
            collected.append(text[i]);
            if (!inRun)
                found = true;
            inRun = true;
        } else {
            inRun = false;
        }
    }
    *stringValue = collected;
    return found;
}

bool scanAllHexCharactersIntoString(QStringView text, QString* stringValue, qsizetype location)
{
    return scanAllCharactersFromSet(text, u"0123456789abcdefABCDEF", stringValue, location);
}

QByteArray dataWithHexString(const QString& text)
{
    QString digits;
    if (!scanAllHexCharactersIntoString(text, &digits) || digits.size() % 2 != 0)
        return QByteArray("");
    QByteArray out(digits.size() / 2, Qt::Uninitialized);
    // The first digit of a pair is the high half of the byte: '2' and 'a' give (2 << 4) | 10 = 42.
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char((valueForHexCharacter(digits[2 * i]) << 4) | valueForHexCharacter(digits[2 * i + 1]));
    return out;
}

// --- Buffer operations ---

QByteArray subdataUntilByte(const QByteArray& data, char byte)
{
    const qsizetype at = data.indexOf(byte);
    return at < 0 ? data : data.left(at);
}

QByteArray dataByRemovingNilCharacters(const QByteArray& data)
{
    // The copy shares its bytes with the argument until removeIf changes it, so the caller's data
    // stays as it was.
    QByteArray out = data;
    out.removeIf([](char c) { return c == '\0'; });
    return out;
}

QString ascii85String(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size() / 4 * 5 + 5);
    const auto* p = reinterpret_cast<const quint8*>(data.constData());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; i += 4) {
        const qsizetype count = std::min<qsizetype>(4, n - i);
        quint32 value = 0;
        // Packs four bytes with the first one highest; a short last group is filled up with zero
        // bytes.
        for (qsizetype k = 0; k < 4; ++k)
            value = (value << 8) | (k < count ? p[i + k] : 0);
        // The short form 'z' stands for four real zero bytes. A shorter group of zeros must be
        // written out, or decoding would give four bytes back.
        if (count == 4 && value == 0) {
            out.append('z');
            continue;
        }
        char digits[5];
        // The remainders come out lowest digit first, so the array is filled from its end.
        for (int k = 4; k >= 0; --k) {
            digits[k] = char(value % 85 + 33);
            value /= 85;
        }
        // A short group of n bytes is written as n + 1 digits. The single byte 0x41 becomes
        // 0x41000000, whose first two digits are 20 and 75, written as "5l".
        out.append(digits, count == 4 ? 5 : count + 1);
    }
    return QString::fromLatin1(out);
}

std::optional<QByteArray> dataWithASCII85String(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() > 0x7f)
            return std::nullopt;

    // The weight of each digit by its place in the group, highest first.
    static const quint64 pow85[] = {85ull * 85 * 85 * 85, 85ull * 85 * 85, 85ull * 85, 85ull, 1ull};
    QByteArray out;
    out.reserve(text.size() / 5 * 4 + 4);
    int count = 0;
    quint64 acc = 0;
    auto appendBytes = [&out](quint32 v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            out.append(char((v >> (24 - 8 * k)) & 0xff));
    };
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        // Tested ahead of the range check, because 'z' lies above 'u' and would be refused there.
        if (c == 'z') {
            if (count != 0)
                throw MVNamedException(QStringLiteral("ASCII85Error"),
                                       QStringLiteral("ASCII85: z inside ascii85 5-tuple"));
            out.append(4, '\0');
            continue;
        }
        // Line breaks, spaces and '~' raise as well, so delimiters and wrapping must be stripped
        // beforehand. The message shows the character in octal: a line feed appears as 012.
        if (c < '!' || c > 'u')
            throw MVNamedException(QStringLiteral("ASCII85Error"),
                                   QStringLiteral("ASCII85: bad character in ascii85 string: %1")
                                       .arg(c == 0 ? QStringLiteral("0") : QStringLiteral("0") + QString::number(c, 8)));
        acc += quint64(c - 33) * pow85[count];
        if (++count == 5) {
            appendBytes(quint32(acc), 4);
            count = 0;
            acc = 0;
        }
    }
    if (count >= 2) {
        // The digits dropped by the encoder are made up for by rounding up, or the last byte would
        // come out too small. For "5l" the sum is 1090071875, whose top byte is 0x40; adding 85
        // cubed (614125) brings it back to 0x41.
        acc += pow85[count - 1];
        appendBytes(quint32(acc), count - 1);
    }
    return out;
}

// --- Compression ---

std::optional<QByteArray> inflateGzip(const QByteArray& data)
{
    return inflateBuffer(data, 15 + 16);
}

std::optional<QByteArray> mv_inflate(const QByteArray& data)
{
    // Without the added 16 zlib expects its own header and checksum, the format mv_deflate writes;
    // gzip data fails here.
    return inflateBuffer(data, 15);
}

std::optional<QByteArray> inflateGzipWhilePossible(const QByteArray& data)
{
    return inflateGzipWhilePossible(data, std::numeric_limits<qsizetype>::max(), nullptr);
}

// Peels off one gzip layer per turn. The limit applies to each layer's output, not to their sum,
// and tooLarge is cleared first so that true tells an exceeded limit from damaged data.
std::optional<QByteArray> inflateGzipWhilePossible(const QByteArray& data, qsizetype maxSize, bool* tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    QByteArray current = data;
    while (current.size() > 3 && startsWithGzipMagic(current)) {
        auto inflated = inflateBuffer(current, 15 + 16, maxSize, tooLarge);
        if (!inflated)
            return std::nullopt;
        current = *inflated;
    }
    return current;
}

std::optional<QByteArray> mv_deflate(const QByteArray& data)
{
    if (data.isEmpty())
        return data;
    if (!fitsZlib(data))
        return std::nullopt;
    constexpr qsizetype kStep = 16384;
    z_stream strm{};
    if (deflateInit(&strm, Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::nullopt;
    strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    strm.avail_in = uInt(data.size());
    QByteArray out(kStep, Qt::Uninitialized);
    int status = Z_OK;
    // All input is given at once with Z_FINISH, so Z_OK means the output ran full; the buffer then
    // grows by one step and deflate carries on where it stopped.
    do {
        if (qsizetype(strm.total_out) >= out.size())
            out.resize(out.size() + kStep);
        const qsizetype produced = qsizetype(strm.total_out);
        strm.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        strm.avail_out = uInt(out.size() - produced);
        status = deflate(&strm, Z_FINISH);
    } while (status == Z_OK && strm.avail_out == 0);
    const qsizetype produced = qsizetype(strm.total_out);
    deflateEnd(&strm);
    if (status != Z_STREAM_END)
        return std::nullopt;
    out.truncate(produced);
    return out;
}

bool inflateGzipAtPath(const QString& fromPath, const QString& toPath)
{
    QV_ASSERT_PARAM(!fromPath.isEmpty(), "0 < [inFromPath length]");
    QV_ASSERT_PARAM(!toPath.isEmpty(), "0 < [inToPath length]");
    const QFileInfo source(fromPath);
    QV_ASSERT_TEXT(source.exists() && !source.isDir(),
                   QStringLiteral("File must exists and must not be a dir at %1").arg(fromPath));
    QV_ASSERT_TEXT(!QFileInfo::exists(toPath),
                   QStringLiteral("File must not exists at %1").arg(toPath));

    QFile in(fromPath);
    if (!in.open(QIODevice::ReadOnly)) {
        MVLogError("Cannot open %@ for inflation: %@", fromPath, in.errorString());
        return false;
    }
    QFile out(toPath);
    // NewOnly: never write through a file that appeared in the meantime.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        MVLogError("Cannot create %@: %@", toPath, out.errorString());
        return false;
    }
    const bool ok = inflateFileInto(in, out);
    out.close();
    if (!ok) {
        // A partial destination would pass for a complete one.
        out.remove();
        MVLogError("Gzip inflation of %@ failed", fromPath);
    }
    return ok;
}

// Each pass needs a destination that does not exist yet. For a file gzipped twice, the first pass
// writes toPath; that result still bears the signature, is moved into the scratch folder as
// "0_name", and the second pass writes toPath again.
bool inflateGzipWhilePossibleAtPath(const QString& fromPath, const QString& toPath)
{
    if (!fileStartsWithGzipMagic(fromPath)) {
        MVLogError("%@ is no gzip file", fromPath);
        return false;
    }
    // Created with mode 0700 (mkdtemp) and removed with everything in it.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/quorvane-inflate-XXXXXX"));
    if (!scratch.isValid()) {
        MVLogError("Cannot create a temporary folder: %@", scratch.errorString());
        return false;
    }
    QFile::setPermissions(scratch.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QString current = fromPath;
    quint64 counter = 0;
    const QString destinationName = QFileInfo(toPath).fileName();
    // Inflating a file onto itself: its first move is the only copy of the source.
    QString movedSource;
    auto fail = [&] {
        // Unless the source itself still lies there (its move failed), the
        // destination holds an unfinished pass's output.
        if (fromPath != toPath || !movedSource.isEmpty())
            QFile::remove(toPath);
        // The source has to be moved back before this function returns, since the scratch folder
        // is then deleted with its contents.
        if (!movedSource.isEmpty())
            QFile::rename(movedSource, fromPath);
        return false;
    };
    while (true) {
        if (current == toPath) {
            const QString moved =
                scratch.filePath(QStringLiteral("%1_%2").arg(counter).arg(destinationName));
            if (!QFile::rename(current, moved)) {
                MVLogError("Cannot move %@ to %@", current, moved);
                return fail();
            }
            // Only the first move can concern the caller's own file; later moves carry
            // intermediate results that may be lost.
            if (counter == 0 && fromPath == toPath)
                movedSource = moved;
            // A new number for every move keeps the names apart, as QFile::rename refuses to
            // replace an existing file.
            ++counter;
            current = moved;
        }
        if (!inflateGzipAtPath(current, toPath))
            return fail();
        current = toPath;
        if (!fileStartsWithGzipMagic(current))
            return true;
    }
}

// --- Mutable buffer ---

void appendString(QByteArray& data, const QString& text)
{
    data.append(text.toUtf8());
}

// With "abcdef" and position 2 the result is "ab" and data keeps "cdef". A position equal to the
// length takes everything and leaves data empty.
QByteArray splitAtPosition(QByteArray& data, quint64 position)
{
    QV_ASSERT_TEXT(position <= quint64(data.size()), QStringLiteral("split postion out of range"));
    QByteArray head = data.left(qsizetype(position));
    data.remove(0, qsizetype(position));
    return head;
}

// --- Streams ---

bool writeData(QIODevice* stream, const QByteArray& data, qv::Error* error)
{
    // A device may accept part of the bytes, so each turn goes on from the count written so far.
    // Empty data succeeds without touching the stream.
    qsizetype written = 0;
    while (written < data.size()) {
        const qint64 n = stream->write(data.constData() + written, data.size() - written);
        if (n < 0) {
            const qv::Error e = qv::Error::withDescription(kMVKitErrorDomain, 0, stream->errorString());
            qv::setError(error, e);
            MVLogError("Error while writing data to stream: %@", e);
            return false;
        }
        // A write that takes nothing would repeat this loop forever.
        QV_ASSERT_TEXT(n > 0, QStringLiteral("Failed to write to file stream"));
        written += qsizetype(n);
    }
    return true;
}
