#pragma once

#include "MVFormat.h"

#include <platform/Error.h>

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

class MVSocketStream;
class QIODevice;
using MVSocketStreamPtr = std::shared_ptr<MVSocketStream>;

// Byte-buffer helpers: Base64, digests, hex, ASCII85, gzip and zlib, and
// small buffer and stream operations. Free functions over QByteArray; a
// result that can be "none" is an empty std::optional.

// A failure raised with a name and a reason (for instance "ASCII85Error").
class MVNamedException : public std::runtime_error
{
public:
    MVNamedException(QString name, const QString& reason)
        : std::runtime_error(reason.toStdString()), m_name(std::move(name)), m_reason(reason)
    {
    }
    const QString& name() const { return m_name; }
    const QString& reason() const { return m_reason; }

private:
    QString m_name;
    QString m_reason;
};

// --- Base64 (RFC 4648 alphabet with "=" padding) ---

// With newlines: lines of 64 characters joined by one line feed, none after the last.
QString base64EncodedStringWithNewlines(const QByteArray& data, bool newlines);
QString base64EncodedString(const QByteArray& data);
QString dataByEncodingBase64(const QByteArray& data);
QString dataByEncodingBase64WithNewlines(const QByteArray& data, bool newlines);
// Characters outside the alphabet are skipped; none when the rest is not Base64.
std::optional<QByteArray> dataFromBase64String(const QString& text);

// --- Digests (empty only when the digest could not be computed) ---

QByteArray md5Digest(const QByteArray& data);
QByteArray sha1Digest(const QByteArray& data);
QByteArray sha256Digest(const QByteArray& data);
QByteArray sha512Digest(const QByteArray& data);
// Lower-case hex of the digest.
QString md5DigestString(const QByteArray& data);
QString sha1DigestString(const QByteArray& data);
QString sha256DigestString(const QByteArray& data);
QString sha512DigestString(const QByteArray& data);

// --- Hex ---

// The bytes as lower-case hex, two digits per byte; "" for empty data.
QString hexString(const QByteArray& data);
// Bytes from the hex digits found in the text; every other character is
// skipped. No digits or an odd number of them give empty data.
QByteArray dataWithHexString(const QString& text);
inline QByteArray initWithHexString(const QString& text) { return dataWithHexString(text); }
// 0-15 for a hex digit; any other character raises
// "non hex character in valueForHexCharacter()".
int valueForHexCharacter(QChar c);
// Collects every run of characters of `characters` in `text` from `location`
// to the end, skipping everything else; returns whether any run was found.
// A null stringValue raises "Invalid parameter not satisfying: NULL != stringValue".
bool scanAllCharactersFromSet(QStringView text, QStringView characters, QString* stringValue,
                              qsizetype location = 0);
// The same with the set "0123456789abcdefABCDEF".
bool scanAllHexCharactersIntoString(QStringView text, QString* stringValue, qsizetype location = 0);

// --- Buffer operations ---

// The bytes before the first `byte`; the whole data when it does not occur.
QByteArray subdataUntilByte(const QByteArray& data, char byte);
QByteArray dataByRemovingNilCharacters(const QByteArray& data);
// ASCII85 without delimiters or line breaks.
QString ascii85String(const QByteArray& data);
// None when the text is not 7-bit ASCII; malformed input raises
// MVNamedException "ASCII85Error".
std::optional<QByteArray> dataWithASCII85String(const QString& text);

// --- Compression (zlib) ---

// Gzip inflation of the first member; none on any failure. Empty data is returned as is.
std::optional<QByteArray> inflateGzip(const QByteArray& data);
// Inflates while the data begins with 1F 8B 08; other data comes back unchanged.
std::optional<QByteArray> inflateGzipWhilePossible(const QByteArray& data);
// The same for data from outside: no step may give more than maxSize bytes;
// one that would stops there and gives none, with tooLarge set.
std::optional<QByteArray> inflateGzipWhilePossible(const QByteArray& data, qsizetype maxSize, bool* tooLarge);
// Zlib-format inflation and deflation (default level). Prefixed: zlib's own
// inflate()/deflate() share the bare names.
std::optional<QByteArray> mv_inflate(const QByteArray& data);
std::optional<QByteArray> mv_deflate(const QByteArray& data);

// Inflates the gzip file at fromPath into the new file toPath. Empty paths, a
// missing source or a source folder, and an existing destination raise. On any
// failure the result is false and no destination file is left behind.
bool inflateGzipAtPath(const QString& fromPath, const QString& toPath);
// The file form of inflateGzipWhilePossible. A source that is not gzip is a
// failure (false, no destination). Intermediate files live in a private
// temporary folder that is removed afterwards.
bool inflateGzipWhilePossibleAtPath(const QString& fromPath, const QString& toPath);

// --- Mutable buffer ---

void appendString(QByteArray& data, const QString& text);
template <typename... A> void appendFormat(QByteArray& data, const char* format, const A&... args)
{
    appendString(data, mvFormat(format, args...));
}
// Returns the first `position` bytes and leaves the rest in data; a position
// beyond the length raises "split postion out of range".
QByteArray splitAtPosition(QByteArray& data, quint64 position);

// --- Streams ---

// Writes all bytes to the open device; false (with the device's error) when a
// write fails. A write that takes no bytes raises "Failed to write to file stream".
bool writeData(QIODevice* stream, const QByteArray& data, qv::Error* error = nullptr);

// An unopened pair of streams for a TCP connection to hostName and port
// (see MVSocketStream), stored into the two out-parameters. A null host, a
// null out-parameter or a port outside 1-65535 raises "Invalid parameter not
// satisfying: <condition>".
void getStreamsToHostNamed(const QString& hostName, qint64 port, MVSocketStreamPtr* inputStream,
                           MVSocketStreamPtr* outputStream);
