/*
 * Builds property lists for tests, partly byte by byte and partly by changing a list that already
 * exists. In bplist each helper encodes one object, and document() joins such objects with header,
 * offset table and trailer; an object refers to another by its position in that table, not by its
 * byte offset. The other builders use this for deep nesting, shared references, a gap before the
 * objects, or a chosen character inside strings and keys.
 */
#include "PropertyListSamples.h"

#include <platform/PropertyList.h>

#include <QFile>
#include <QString>

namespace qv::test {

namespace bplist {

namespace {
// The high four bits hold the type, the low four the length up to 14. From 15 on they hold 0xf and
// an integer object with the length follows: 3 ASCII characters start with 0x53, 16 with 0x5f,
// 0x13 and eight length bytes.
QByteArray marker(int type, qsizetype length)
{
    QByteArray out;
    if (length < 15) {
        out.append(char((type << 4) | int(length)));
    } else {
        out.append(char((type << 4) | 0x0f));
        out.append(integer(length));
    }
    return out;
}
} // namespace

QByteArray ascii(const QByteArray& text)
{
    return marker(0x5, text.size()) + text;
}

QByteArray utf16(const QString& text)
{
    // The length counts UTF-16 units, not bytes: two units give the marker 0x62 and four bytes,
    // high byte first.
    QByteArray out = marker(0x6, text.size());
    for (QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xff));
    }
    return out;
}

QByteArray integer(qint64 v)
{
    // 0x13 is an integer of 2^3 = 8 bytes, most significant first. The width is fixed, so
    // integer(1) is 0x13, seven zero bytes and 0x01.
    QByteArray out(1, char(0x13));
    for (int shift = 56; shift >= 0; shift -= 8)
        out.append(char((quint64(v) >> shift) & 0xff));
    return out;
}

QByteArray uid(quint8 ref)
{
    return QByteArray(1, char(0x80)) + char(ref);
}

QByteArray array(const QList<quint8>& refs)
{
    QByteArray out = marker(0xa, refs.size());
    for (quint8 r : refs)
        out.append(char(r));
    return out;
}

QByteArray dict(const QList<quint8>& keys, const QList<quint8>& values)
{
    // The length is the number of pairs and is taken from the keys alone, so both lists must be
    // equally long. The keys' references come first, then the values': dict({1}, {2}) gives 0xd1
    // 0x01 0x02.
    QByteArray out = marker(0xd, keys.size());
    for (quint8 k : keys)
        out.append(char(k));
    for (quint8 v : values)
        out.append(char(v));
    return out;
}

QByteArray document(const QList<QByteArray>& objects, quint8 top)
{
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray& o : objects) {
        offsets.append(quint64(out.size()));
        out.append(o);
    }
    const quint64 table = quint64(out.size());
    for (quint64 o : offsets)
        out.append(char(o & 0xff)); // documents here stay under 256 bytes
    // The trailer is 32 bytes: six zeros, the two sizes, then object count, top object and table
    // offset at eight bytes each. For the single object ascii("k") the object starts at 8, the
    // table at 10, and the whole is 10 + 1 + 32 = 43 bytes.
    QByteArray trailer(6, '\0');
    trailer.append(char(1)); // offset size
    trailer.append(char(1)); // reference size
    auto be64 = [&](quint64 v) {
        for (int shift = 56; shift >= 0; shift -= 8)
            trailer.append(char((v >> shift) & 0xff));
    };
    be64(quint64(objects.size()));
    be64(top);
    be64(table);
    return out + trailer;
}

} // namespace bplist

QByteArray nestedArraysXml(int containers)
{
    QByteArray out("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">");
    // Each level needs 7 bytes to open and 8 to close, hence 15; the 16 leave room for the closing
    // plist tag. The cast widens the product before it could overflow an int.
    out.reserve(out.size() + qsizetype(containers) * 15 + 16);
    for (int i = 0; i < containers; ++i)
        out.append("<array>");
    for (int i = 0; i < containers; ++i)
        out.append("</array>");
    out.append("</plist>\n");
    return out;
}

QByteArray nestedArraysBinary(int containers)
{
    // Four-byte offsets and references; object i holds object i + 1.
    auto be32 = [](QByteArray& out, quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    };
    QByteArray out("bplist00");
    QList<quint32> offsets;
    for (int i = 0; i < containers; ++i) {
        offsets.append(quint32(out.size()));
        if (i + 1 < containers) {
            // 0xa1 is an array of one element, followed by its four-byte reference; 0xa0 is an
            // empty array. With 3 containers the objects start at 8, 13 and 18 and the table at
            // 19.
            out.append(char(0xa1));
            be32(out, quint32(i + 1));
        } else {
            out.append(char(0xa0));
        }
    }
    const quint32 table = quint32(out.size());
    for (quint32 o : offsets)
        be32(out, o);
    QByteArray trailer(6, '\0');
    trailer.append(char(4)); // offset size
    trailer.append(char(4)); // reference size
    for (quint64 v : {quint64(containers), quint64(0), quint64(table)})
        for (int shift = 56; shift >= 0; shift -= 8)
            trailer.append(char((v >> shift) & 0xff));
    return out + trailer;
}

QByteArray nestedArraysBehindSingleQuotes(int containers)
{
    return "<plist version=\"1.0\"><array a='>" + QByteArray("<array>").repeated(containers) + "'></array></plist>";
}

// Finds where the key's value is referred to, appends the arrays to the object table and points
// that one reference at the first of them. Returns empty data when neither an object nor the top
// has the key. levels must be at least 1, so that there is a first array.
QByteArray withSharedArrays(const QByteArray& archive, const QString& key, int levels)
{
    QVariantMap root = PropertyList::fromData(archive).toMap();
    QVariantList objects = root.value(QStringLiteral("$objects")).toList();
    const auto uid = [](qsizetype index) { return QVariant::fromValue(PlistUid{quint64(index)}); };
    // An object's own field, or an entry of a dictionary (its keys and
    // values are two lists of references).
    qsizetype holder = -1, entry = -1;
    for (qsizetype i = 0; i < objects.size() && holder < 0; ++i) {
        const QVariantMap object = objects.at(i).toMap();
        if (object.contains(key))
            holder = i;
        // Keys of an archived dictionary are references into the object table, so each is looked
        // up there, after a range check, before it is compared. The position k also finds the
        // value, as NS.objects runs parallel to NS.keys.
        const QVariantList keys = object.value(QStringLiteral("NS.keys")).toList();
        for (qsizetype k = 0; k < keys.size() && holder < 0; ++k) {
            const quint64 ref = keys.at(k).value<PlistUid>().value;
            if (ref < quint64(objects.size()) && objects.at(qsizetype(ref)) == QVariant(key)) {
                holder = i;
                entry = k;
            }
        }
    }
    QVariantMap top = root.value(QStringLiteral("$top")).toMap();
    if (holder < 0 && !top.contains(key))
        return {};
    objects.append(QVariantMap{{QStringLiteral("$classname"), QStringLiteral("NSArray")},
                               {QStringLiteral("$classes"), QVariantList{QStringLiteral("NSArray"), QStringLiteral("NSObject")}}});
    const qsizetype arrayClass = objects.size() - 1;
    const qsizetype first = objects.size();
    for (int level = 0; level < levels; ++level) {
        // With 3 levels the first array holds the second twice, the second holds the third twice
        // and the third is empty: three objects stored, 1 + 2 + 4 = 7 arrays when followed.
        const qsizetype next = first + level + 1;
        const QVariantList refs = level + 1 < levels ? QVariantList{uid(next), uid(next)} : QVariantList{};
        objects.append(QVariantMap{{QStringLiteral("NS.objects"), refs}, {QStringLiteral("$class"), uid(arrayClass)}});
    }
    if (holder >= 0) {
        // toMap() and toList() give copies, so each change is stored back into its container, up
        // to the root; leaving out one of these steps would lose it.
        QVariantMap changed = objects.at(holder).toMap();
        if (entry >= 0) {
            QVariantList values = changed.value(QStringLiteral("NS.objects")).toList();
            values[entry] = uid(first);
            changed.insert(QStringLiteral("NS.objects"), values);
        } else {
            changed.insert(key, uid(first));
        }
        objects[holder] = changed;
    } else {
        top.insert(key, uid(first));
        root.insert(QStringLiteral("$top"), top);
    }
    root.insert(QStringLiteral("$objects"), objects);
    return PropertyList::toData(root, PropertyList::Format::Binary);
}

bool writeBinaryListWithGap(const QString& path, const QByteArray& list, qint64 gap)
{
    // The offsets are rewritten eight bytes wide, moved past the gap.
    const auto* bytes = reinterpret_cast<const uchar*>(list.constData());
    // Header and trailer alone take 8 + 32 = 40 bytes. Beyond this check the counts and offsets
    // are used as the list states them, so it must be a sound one.
    if (list.size() < 40 || !list.startsWith("bplist00"))
        return false;
    auto read = [&](qsizetype at, int width) {
        quint64 v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | bytes[at + i];
        return v;
    };
    auto append64 = [](QByteArray& out, quint64 v) {
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char((v >> shift) & 0xff));
    };
    const qsizetype trailer = list.size() - 32;
    const int offsetSize = bytes[trailer + 6];
    const quint64 count = read(trailer + 8, 8);
    const quint64 table = read(trailer + 24, 8);
    // The objects only, without header and old offset table. Their bytes stay as they are, because
    // they refer to each other by table position.
    QByteArray tail = list.mid(8, qsizetype(table) - 8);
    // Only byte offsets move: with a gap of 1000, the object at 8 is now listed at 1008.
    for (quint64 i = 0; i < count; ++i)
        append64(tail, read(qsizetype(table + i * quint64(offsetSize)), offsetSize) + quint64(gap));
    QByteArray newTrailer = list.mid(trailer, 6);
    newTrailer.append(char(8));
    newTrailer.append(char(bytes[trailer + 7]));
    append64(newTrailer, count);
    append64(newTrailer, read(trailer + 16, 8));
    // The objects keep their total length, so their new table starts exactly one gap later,
    // however wide its entries have become.
    append64(newTrailer, table + quint64(gap));
    QFile file(path);
    // Seeking past the end and writing there leaves the range between unwritten, which a file
    // system with sparse files keeps as a hole.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("bplist00") != 8 || !file.seek(8 + gap))
        return false;
    return file.write(tail + newTrailer) == tail.size() + newTrailer.size();
}

namespace {
// A literal without its terminating NUL, '|' replaced by middle.
template <qsizetype N> QByteArray literal(const char (&text)[N], char middle)
{
    // Every bar is replaced, so the text may hold one only where the middle character belongs.
    QByteArray out(text, N - 1);
    out.replace('|', middle);
    return out;
}
} // namespace

std::vector<NamedBytes> propertyListsWithNul(char middle)
{
    using namespace bplist;
    const QString aNulB = QStringLiteral("a") + QChar(middle) + QStringLiteral("b");
    const QByteArray asciiNul = QByteArray("a") + middle + "b";
    // In the binary samples object 0 is the dictionary, 1 its key and 2 its value. The long string
    // has 16 + 3 = 19 units, too many for the marker's low bits, so it covers the separate length
    // as well.
    return {
        {"xml string", literal("<plist><string>a|b</string></plist>", middle)},
        {"xml key", literal("<plist><dict><key>a|b</key><string>x</string></dict></plist>", middle)},
        {"binary utf-16 key", document({dict({1}, {2}), utf16(aNulB), ascii("x")})},
        {"binary utf-16 string", document({dict({1}, {2}), ascii("k"), utf16(aNulB)})},
        {"binary ascii key", document({dict({1}, {2}), ascii(asciiNul), ascii("x")})},
        {"binary ascii string", document({dict({1}, {2}), ascii("k"), ascii(asciiNul)})},
        {"binary long utf-16 string",
         document({dict({1}, {2}), ascii("k"), utf16(QStringLiteral("0123456789abcdef") + aNulB)})},
    };
}

std::vector<NamedBytes> keyedArchivesWithNul(char middle)
{
    using namespace bplist;
    const QString aNulB = QStringLiteral("a") + QChar(middle) + QStringLiteral("b");
    // {$archiver, $version, $top: {"root": UID 1, <key>: UID 1}, $objects: [$null, <value>]}
    auto archive = [](const QByteArray& topKey, const QByteArray& value) {
        // The numbers are positions in this list, so an object put in between shifts them. Object
        // 7 is the $top dictionary, whose two keys share the UID at 11; object 8 is the $objects
        // array of 12 and 13. UID 1 counts within that array and so means the value at 13.
        return document({
            dict({1, 2, 3, 4}, {5, 6, 7, 8}),
            ascii("$archiver"),
            ascii("$version"),
            ascii("$top"),
            ascii("$objects"),
            ascii("NSKeyedArchiver"),
            integer(100000),
            dict({9, 10}, {11, 11}),
            array({12, 13}),
            ascii("root"),
            topKey,
            uid(1),
            ascii("$null"),
            value,
        });
    };
    return {
        {"binary archive, NUL in a top key", archive(utf16(aNulB), ascii("value"))},
        {"binary archive, NUL in an object", archive(ascii("other"), utf16(aNulB))},
        {"xml archive, NUL in an object",
         literal(
             "<plist><dict><key>$archiver</key><string>NSKeyedArchiver</string>"
             "<key>$version</key><integer>100000</integer>"
             "<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>"
             "<key>$objects</key><array><string>$null</string><string>a|b</string></array>"
             "</dict></plist>",
             middle)},
    };
}

} // namespace qv::test
