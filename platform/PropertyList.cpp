/*
 * Converts property lists between bytes and QVariant trees, with libplist doing the parsing and
 * the writing. Reading goes in stages: the data is told apart as binary or XML, its raw bytes are
 * scanned for NUL characters and for nesting, libplist parses it only when these scans pass, and
 * the node tree is then copied into a QVariant by recursion. Writing builds a node tree from the
 * value first and serializes it afterwards. The node tree lives only within one call, so no
 * libplist memory reaches the caller.
 */
#include "PropertyList.h"
#include "PropertyListDepth.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>

namespace qv {

namespace {

// Seconds between the Unix epoch and 2001-01-01, the plist epoch.
constexpr qint64 kAppleEpochOffset = 978307200;

// Frees a whole node tree through its root. plist_t is a plain void pointer, hence the unique_ptr
// of void; a null root is never passed to the deleter.
struct PlistDeleter
{
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

Error plistError(const QString& text)
{
    return Error::withDescription(PropertyList::ErrorDomain, 1, text);
}

// Copies the node and everything below it, so the result stays valid after the tree is freed. Past
// depth 512 a node becomes an invalid QVariant, which bounds the recursion.
QVariant toVariant(plist_t node, int depth)
{
    if (!node || depth > 512)
        return {};
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // The cast keeps the bit pattern: 2^64 - 1 comes back as -1, the counterpart of the cast
        // in fromVariant.
        return qint64(v); // plist integers are signed 64-bit
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING: {
        // By length: plist_get_string_val aborts on a string holding a NUL.
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        // The pointer still belongs to the node; fromUtf8 makes the copy, so nothing is freed
        // here.
        return s ? QString::fromUtf8(s, qsizetype(len)) : QString();
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        QByteArray r(d ? d : "", qsizetype(len));
        // Unlike the string above, the data is handed out as a buffer the caller must free; the
        // QByteArray already has its own copy.
        free(d);
        return r;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Node seconds count from 2001, Qt's from 1970: 0 s and 500000 µs give 978307200500 ms.
        const qint64 ms = (qint64(sec) + kAppleEpochOffset) * 1000 + usec / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant::fromValue(PlistUid{v});
    }
    case PLIST_ARRAY: {
        // By iterator: libplist finds an item by index by walking the
        // array from its head, so reading by index is quadratic.
        QVariantList list;
        list.reserve(plist_array_get_size(node));
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        while (it) {
            plist_t item = nullptr;
            plist_array_next_item(node, it, &item);
            // The iterator itself does not turn null at the end; a null item is what ends the
            // loop.
            if (!item)
                break;
            list.append(toVariant(item, depth + 1));
        }
        free(it);
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            if (!val) {
                free(key);
                break;
            }
            // Each key is a separate allocation, freed once copied. The map sorts by key, so the
            // order in the document is lost, and a later entry replaces an earlier one of the same
            // key.
            map.insert(QString::fromUtf8(key ? key : ""), toVariant(val, depth + 1));
            free(key);
        }
        free(it);
        return map;
    }
    default:
        return {};
    }
}

// Builds a node tree that the caller owns. Null means failure, and the call that met the problem
// has set the reason; the containers above it free what they built and pass the null up without
// touching the text.
plist_t fromVariant(const QVariant& v, QString* failure, int depth)
{
    if (depth > 512) {
        *failure = QStringLiteral("nesting too deep");
        return nullptr;
    }
    const int type = v.metaType().id();
    // The two types of our own get their ids at run time, so they cannot be case labels and are
    // compared before the switch.
    if (v.metaType() == QMetaType::fromType<PlistUid>())
        return plist_new_uid(v.value<PlistUid>().value);
    if (v.metaType() == QMetaType::fromType<PlistOrderedDictionary>()) {
        // libplist writes a dictionary's entries in the order they were set.
        plist_t dict = plist_new_dict();
        for (const auto& [key, value] : v.value<PlistOrderedDictionary>().entries) {
            plist_t child = fromVariant(value, failure, depth + 1);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            // The dictionary takes over the child here, so from now on freeing the dictionary
            // frees the child too.
            plist_dict_set_item(dict, key.toUtf8().constData(), child);
        }
        return dict;
    }
    switch (type) {
    case QMetaType::Bool:
        return plist_new_bool(v.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::Char:
    case QMetaType::SChar:
        // Negative numbers travel as their two's complement bits: -1 is stored as 2^64 - 1 and
        // toVariant casts it back.
        return plist_new_uint(uint64_t(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return plist_new_uint(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(v.toDouble());
    case QMetaType::QString:
        return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime:
    case QMetaType::QDate: {
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kAppleEpochOffset * 1000;
        // Rounding down, not toward zero, keeps the microseconds from going negative before 2001:
        // -1500 ms becomes -2 s and 500000 µs.
        const qint64 sec = qint64(std::floor(double(ms) / 1000.0));
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t arr = plist_new_array();
        for (const QVariant& item : v.toList()) {
            plist_t child = fromVariant(item, failure, depth + 1);
            if (!child) {
                plist_free(arr);
                return nullptr;
            }
            plist_array_append_item(arr, child);
        }
        return arr;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        // A hash goes through a QVariantMap as well, so its keys are written sorted and the output
        // does not depend on hash order.
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it) {
            plist_t child = fromVariant(it.value(), failure, depth + 1);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    // An invalid QVariant ends here too, and it has no type name. One such value anywhere in the
    // tree makes the whole write fail.
    default:
        *failure = QStringLiteral("a value of type %1 cannot be written to a property list")
                       .arg(QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "invalid"));
        return nullptr;
    }
}

// Reads n bytes, most significant first: 01 02 gives 258. The caller must have checked that they
// lie inside the data.
quint64 bigEndian(const uchar* p, int n)
{
    // Wider than eight bytes: the last eight count, as libplist reads them.
    if (n > 8) {
        p += n - 8;
        n = 8;
    }
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// HoldsNul gets an error text of its own in fromData; Damaged falls through to the general one.
enum class Scan
{
    Clean,
    HoldsNul,
    Damaged
};

// libplist aborts the process when a dictionary key of a binary list holds a
// NUL (it asserts that the length equals strlen) and cuts ASCII strings at
// one. Its API gives no key's length, so the objects are looked at before
// libplist reads them: every string in the object table, keys and values.
Scan scanBinaryStrings(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const quint64 size = quint64(data.size());
    constexpr quint64 kHeader = 8, kTrailer = 32;
    if (size < kHeader + kTrailer)
        return Scan::Damaged;
    // The trailer's fixed places: byte 6 is the width of a table entry, bytes 8 to 15 the object
    // count, bytes 24 to 31 where the offset table starts.
    const uchar* trailer = bytes + size - kTrailer;
    const int offsetSize = trailer[6];
    const quint64 count = bigEndian(trailer + 8, 8);
    const quint64 tableOffset = bigEndian(trailer + 24, 8);
    const quint64 tableEnd = size - kTrailer;
    // Dividing the room by the entry size, instead of multiplying the count, cannot overflow on a
    // huge count. It also keeps each table read in the loop below inside the table.
    if (offsetSize < 1 || offsetSize > 8 || tableOffset < kHeader || tableOffset > tableEnd ||
        count > (tableEnd - tableOffset) / quint64(offsetSize))
        return Scan::Damaged;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 offset = bigEndian(bytes + tableOffset + i * quint64(offsetSize), offsetSize);
        // Objects lie between the header and the offset table, so tableOffset is the upper bound
        // for each read of an object below.
        if (offset < kHeader || offset >= tableOffset)
            return Scan::Damaged;
        const uchar marker = bytes[offset];
        // The high half of the marker is the type, 5 for ASCII and 6 for UTF-16; the low half is
        // the length. 0x53 is an ASCII string of three characters.
        const int type = marker >> 4;
        if (type != 0x5 && type != 0x6)
            continue;
        quint64 pos = offset + 1;
        quint64 length = marker & 0x0f;
        // A low half of 15 means that an integer object with the real length follows: 5F 10 14 is
        // an ASCII string with a one-byte length of 20.
        if (length == 0x0f) {
            if (pos >= tableOffset || (bytes[pos] >> 4) != 0x1)
                return Scan::Damaged;
            const quint64 width = quint64(1) << (bytes[pos] & 0x0f);
            ++pos;
            // pos is at most tableOffset here, so the unsigned subtraction cannot wrap.
            if (width > tableOffset - pos)
                return Scan::Damaged;
            length = bigEndian(bytes + pos, int(width));
            pos += width;
        }
        // For UTF-16 the length counts two-byte units, and only a unit with both bytes zero is a
        // NUL: 00 41 is just the letter A.
        const quint64 unit = type == 0x6 ? 2 : 1;
        if (length > (tableOffset - pos) / unit)
            return Scan::Damaged;
        const uchar* s = bytes + pos;
        for (quint64 c = 0; c < length; ++c) {
            if (unit == 1 ? s[c] == 0 : (s[2 * c] == 0 && s[2 * c + 1] == 0))
                return Scan::HoldsNul;
        }
    }
    return Scan::Clean;
}

// Decides by the first byte that is not white space; data of white space alone is not XML.
bool looksLikeXml(const QByteArray& data)
{
    for (char c : data) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return c == '<';
    }
    return false;
}

} // namespace

QVariant PropertyList::fromData(const QByteArray& data, Error* error)
{
    // libplist takes the length as a 32-bit number, so larger data must be refused before the
    // casts below.
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max()) {
        setError(error, plistError(QStringLiteral("The property list is empty or too large.")));
        return {};
    }
    auto refuseNul = [error] {
        setError(error,
                 plistError(QStringLiteral("The property list holds a string or key with a NUL character.")));
        return QVariant();
    };
    auto refuseDepth = [error] {
        setError(error, plistError(QStringLiteral("The property list nests arrays and dictionaries "
                                                  "more than %1 levels deep.")
                                       .arg(PropertyList::MaxNesting)));
        return QVariant();
    };
    // Stays null on each path where libplist is not called or fails, and the check after the
    // branches turns that into the one general error.
    plist_t root = nullptr;
    if (data.startsWith("bplist00")) {
        // The string scan comes first and the nesting scan second; libplist sees the bytes only
        // after both have passed.
        switch (scanBinaryStrings(data)) {
        case Scan::HoldsNul:
            return refuseNul();
        case Scan::Damaged:
            break;
        case Scan::Clean: {
            const PropertyList::Nesting nesting = PropertyList::scanBinaryNesting(data);
            if (nesting == PropertyList::Nesting::TooDeep)
                return refuseDepth();
            if (nesting == PropertyList::Nesting::TooLarge) {
                setError(error, plistError(QStringLiteral("The property list refers to the same arrays and "
                                                          "dictionaries too often.")));
                return {};
            }
            if (nesting == PropertyList::Nesting::Fits)
                plist_from_bin(data.constData(), uint32_t(data.size()), &root);
            break;
        }
        }
    } else if (looksLikeXml(data)) {
        // XML allows no NUL character anywhere (libplist would cut keys at it).
        if (data.contains('\0'))
            return refuseNul();
        const PropertyList::Nesting nesting = PropertyList::scanXmlNesting(data);
        if (nesting == PropertyList::Nesting::TooDeep)
            return refuseDepth();
        if (nesting == PropertyList::Nesting::Fits)
            plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    }
    // Takes ownership before the conversion, so the tree is freed on return, once toVariant has
    // copied it.
    PlistPtr holder(root);
    if (!root) {
        setError(error, plistError(QStringLiteral("The data is not a property list or is damaged.")));
        return {};
    }
    return toVariant(root, 0);
}

QVariant PropertyList::fromFile(const QString& path, Error* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setError(error, plistError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString())));
        return {};
    }
    // An empty file is reported by fromData as an empty list.
    return fromData(f.readAll(), error);
}

QByteArray PropertyList::toData(const QVariant& value, Format format, Error* error)
{
    QString failure;
    PlistPtr root(fromVariant(value, &failure, 0));
    if (!root) {
        // The text is empty when libplist gave no node without fromVariant naming a reason.
        setError(error, plistError(failure.isEmpty() ? QStringLiteral("nothing to write") : failure));
        return {};
    }
    char* out = nullptr;
    uint32_t len = 0;
    if (format == Format::Binary)
        plist_to_bin(root.get(), &out, &len);
    else
        plist_to_xml(root.get(), &out, &len);
    // The bytes are copied, since libplist's output buffer has to be freed here. An empty result
    // is the sign of failure that toFile relies on.
    QByteArray result(out ? out : "", qsizetype(len));
    free(out);
    if (result.isEmpty())
        setError(error, plistError(QStringLiteral("The property list could not be written.")));
    return result;
}

bool PropertyList::toFile(const QVariant& value, const QString& path, Format format, Error* error)
{
    const QByteArray data = toData(value, format, error);
    // Conversion is finished before the path is touched, so a value that cannot be written leaves
    // an existing file as it was.
    if (data.isEmpty())
        return false;
    return writeFileAtomically(path, data, error);
}

} // namespace qv
