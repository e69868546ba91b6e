#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>
#include <vector>

namespace qv::test {

// Binary property lists made byte by byte, for contents our own writer never
// produces (a NUL inside a string or key).
namespace bplist {
QByteArray ascii(const QByteArray& text);
QByteArray utf16(const QString& text);
QByteArray integer(qint64 v);
QByteArray uid(quint8 ref);
QByteArray array(const QList<quint8>& refs);
QByteArray dict(const QList<quint8>& keys, const QList<quint8>& values);
// Objects in table order; refs are one byte wide.
QByteArray document(const QList<QByteArray>& objects, quint8 top = 0);
} // namespace bplist

// Arrays nested `containers` deep (the outermost one counts), as an XML and
// as a binary property list. The innermost array is empty; every other holds
// the next one.
QByteArray nestedArraysXml(int containers);
QByteArray nestedArraysBinary(int containers);

// Arrays nested `containers` deep behind a single-quoted attribute value,
// which libplist does not take for a quote: <array a='> ... '>.
QByteArray nestedArraysBehindSingleQuotes(int containers);

// The keyed archive with the value under `key` (in the first object of its
// table that has the key, else in its top) replaced by `levels` arrays, each holding the next
// one twice through the archive's references, the last one empty: small on
// disk, 2^levels arrays once every reference is followed.
QByteArray withSharedArrays(const QByteArray& archive, const QString& key, int levels);

// Writes a binary property list with `gap` bytes after its header that no
// object uses, as a hole of a sparse file: a sound list as large as wanted
// that costs no disk. False when it could not be written.
bool writeBinaryListWithGap(const QString& path, const QByteArray& binaryList, qint64 gap);

using NamedBytes = std::pair<const char*, QByteArray>;

// Property lists, XML and binary, whose string or dictionary key holds a NUL
// character ("a", NUL, "b"). With another middle character each reads (the
// first as a string, the others as dictionaries): the documents are sound
// but for the NUL.
std::vector<NamedBytes> propertyListsWithNul(char middle = '\0');

// The same faults inside otherwise sound keyed archives; with another middle
// character each root object is a string.
std::vector<NamedBytes> keyedArchivesWithNul(char middle = '\0');

} // namespace qv::test
