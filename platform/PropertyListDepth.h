#pragma once

#include <QByteArray>

namespace qv::PropertyList {

// The deepest nesting of arrays and dictionaries that is read: what the
// writer writes (the top container and 512 levels below it). libplist
// builds, copies and frees its trees recursively, so a deeper document
// would overflow the stack before anything could refuse it.
inline constexpr int MaxNesting = 512;

enum class Nesting
{
    Fits,
    TooDeep,
    // Binary only: containers shared by reference that libplist, which
    // copies each object at every reference, would multiply past what the
    // document's size allows.
    TooLarge,
    // The structure could not be followed (a reference out of range, a
    // cycle, an unterminated tag): libplist is not given the document.
    Damaged
};

// Walk the document without recursion and without building anything, and
// say whether its containers nest no deeper than MaxNesting (and, for a
// binary list, whether its shared objects stay within bounds).
Nesting scanXmlNesting(const QByteArray& data);
Nesting scanBinaryNesting(const QByteArray& data);

} // namespace qv::PropertyList
