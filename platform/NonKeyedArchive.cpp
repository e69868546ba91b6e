/*
 * Writes a date as a typed stream and reads it back by walking the same sequence: header, the type
 * string "@", the object with its class chain, the type string "d", the number and an end mark.
 * The writer appends it in little-endian order, while Reader keeps a position, the byte order
 * found in the header and a table of the strings read so far. Reads consume input, so header()
 * comes first and the other calls follow the stream's order; the first mismatch gives an invalid
 * date.
 */
#include "NonKeyedArchive.h"

#include <QtEndian>
#include <cstring>
#include <optional>

namespace qv::NonKeyedArchive {

namespace {

// Head bytes (signed) of the format.
constexpr qint8 kInteger2 = -127;
constexpr qint8 kInteger4 = -126;
constexpr qint8 kFloatingPoint = -125;
constexpr qint8 kNew = -124;
constexpr qint8 kNil = -123;
constexpr qint8 kEndOfObject = -122;
// A head byte from -128 to -111 is a tag. Outside that range it is the integer itself or, where a
// string is expected, a reference, counted from -110.
constexpr qint8 kFirstTag = -128;
constexpr qint8 kLastTag = -111;

constexpr quint8 kStreamerVersion = 4;
const QByteArray kLittleEndianSignature = QByteArrayLiteral("streamtyped");
const QByteArray kBigEndianSignature = QByteArrayLiteral("typedstream");
constexpr quint16 kSystemVersion = 1000;

// Seconds from 1970-01-01 to the archive's reference date 2001-01-01 (UTC).
constexpr qint64 kReferenceDateOffset = 978307200;

// Writes the length as a single byte, which reads back as itself only for texts of up to 127
// bytes. Texts are written in full, never as references, which suits an archive whose four strings
// all differ.
void appendSharedString(QByteArray& out, const QByteArray& text)
{
    out.append(char(kNew));
    out.append(char(text.size()));
    out.append(text);
}

class Reader
{
public:
    explicit Reader(const QByteArray& data) : m_data(data) {}

    bool header()
    {
        const auto version = byte();
        const auto length = byte();
        if (!version || !length || quint8(*version) != kStreamerVersion)
            return false;
        const QByteArray signature = bytes(quint8(*length));
        if (signature == kLittleEndianSignature)
            m_bigEndian = false;
        else if (signature == kBigEndianSignature)
            m_bigEndian = true;
        else
            return false;
        return integer(std::nullopt).has_value();
    }

    std::optional<qint8> byte()
    {
        if (m_pos >= m_data.size())
            return std::nullopt;
        return qint8(m_data.at(m_pos++));
    }

    QByteArray bytes(qsizetype n)
    {
        // Subtracting from the size cannot overflow as m_pos + n could for a huge n. A failure
        // moves to the end, so a later byte() finds nothing.
        if (n < 0 || m_data.size() - m_pos < n) {
            m_pos = m_data.size();
            m_failed = true;
            return {};
        }
        const QByteArray r = m_data.mid(m_pos, n);
        m_pos += n;
        return r;
    }

    // An integer whose head byte may have been read already.
    std::optional<qint64> integer(std::optional<qint8> head)
    {
        if (!head)
            head = byte();
        if (!head)
            return std::nullopt;
        // Head 5 is the value 5. After kInteger2, the little-endian bytes E8 03 give 1000; the
        // result is signed, so FF FF gives -1.
        if (*head < kFirstTag || *head > kLastTag)
            return *head;
        if (*head == kInteger2) {
            const QByteArray b = bytes(2);
            if (m_failed)
                return std::nullopt;
            return m_bigEndian ? qFromBigEndian<qint16>(b.constData())
                               : qFromLittleEndian<qint16>(b.constData());
        }
        if (*head == kInteger4) {
            const QByteArray b = bytes(4);
            if (m_failed)
                return std::nullopt;
            return m_bigEndian ? qFromBigEndian<qint32>(b.constData())
                               : qFromLittleEndian<qint32>(b.constData());
        }
        return std::nullopt;
    }

    // A literal shared string (a reference to an earlier one is looked up).
    std::optional<QByteArray> sharedString()
    {
        const auto head = byte();
        if (!head || *head == kNil)
            return std::nullopt;
        if (*head == kNew) {
            const auto length = integer(std::nullopt);
            if (!length)
                return std::nullopt;
            const QByteArray s = bytes(*length);
            if (m_failed)
                return std::nullopt;
            m_strings.append(s);
            return s;
        }
        const auto reference = integer(head);
        if (!reference)
            return std::nullopt;
        // The first string read has reference -110: -110 - (-111 + 1) = 0. Both ends are checked
        // because the reference comes from the data.
        const qint64 index = *reference - (kLastTag + 1);
        if (index < 0 || index >= m_strings.size())
            return std::nullopt;
        return m_strings.at(index);
    }

    std::optional<double> doubleValue()
    {
        const auto head = byte();
        if (!head)
            return std::nullopt;
        // A number may also be stored as an integer: head 3 gives 3.0.
        if (*head != kFloatingPoint) {
            const auto i = integer(head);
            return i ? std::optional<double>(double(*i)) : std::nullopt;
        }
        const QByteArray b = bytes(8);
        if (m_failed)
            return std::nullopt;
        const quint64 bits =
            m_bigEndian ? qFromBigEndian<quint64>(b.constData()) : qFromLittleEndian<quint64>(b.constData());
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    // A reference, not a copy: the data must outlive the reader.
    const QByteArray& m_data;
    qsizetype m_pos = 0;
    bool m_bigEndian = false;
    bool m_failed = false;
    QList<QByteArray> m_strings;
};

} // namespace

QByteArray archivedDataWithDate(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    QByteArray out;
    out.append(char(kStreamerVersion));
    out.append(char(kLittleEndianSignature.size()));
    out.append(kLittleEndianSignature);
    out.append(char(kInteger2));
    char version[2];
    qToLittleEndian<quint16>(kSystemVersion, version);
    out.append(version, 2);

    appendSharedString(out, "@");
    out.append(char(kNew)); // the object
    out.append(char(kNew)); // its class chain, ending in nil
    appendSharedString(out, "NSDate");
    // An integer follows each class name; the reader requires one but ignores its value.
    out.append(char(0));
    out.append(char(kNew));
    appendSharedString(out, "NSObject");
    out.append(char(0));
    out.append(char(kNil));

    appendSharedString(out, "d");
    // For example, 2001-01-01 00:00:01.500 UTC is 978307201500 ms, which gives an interval of 1.5.
    const double interval = double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateOffset);
    quint64 bits;
    std::memcpy(&bits, &interval, sizeof bits);
    char raw[8];
    qToLittleEndian<quint64>(bits, raw);
    out.append(char(kFloatingPoint));
    out.append(raw, 8);
    out.append(char(kEndOfObject));
    return out;
}

QDateTime dateFromArchivedData(const QByteArray& data)
{
    Reader r(data);
    if (!r.header())
        return {};
    // An empty optional is unequal to every value, so a read that failed takes the same exit as a
    // wrong string or byte, here and below.
    if (r.sharedString() != QByteArray("@"))
        return {};
    if (r.byte() != kNew)
        return {};
    // The class chain: the object's class first, then its superclasses.
    auto head = r.byte();
    if (head != kNew)
        return {};
    const auto className = r.sharedString();
    if (className != QByteArray("NSDate") || !r.integer(std::nullopt))
        return {};
    // Takes any number of superclasses, none included. Each pass consumes input, so the loop ends
    // with the data at the latest.
    for (head = r.byte(); head == kNew; head = r.byte()) {
        if (!r.sharedString() || !r.integer(std::nullopt))
            return {};
    }
    if (head != kNil)
        return {};
    if (r.sharedString() != QByteArray("d"))
        return {};
    const auto interval = r.doubleValue();
    if (!interval || r.byte() != kEndOfObject)
        return {};
    const double ms = (*interval + double(kReferenceDateOffset)) * 1000.0;
    // Written so that NaN fails too. The bounds, 100 million days either side of 1970, also keep
    // qRound64 within its range.
    if (!(ms > -8.64e15 && ms < 8.64e15))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qRound64(ms), Qt::UTC);
}

} // namespace qv::NonKeyedArchive
