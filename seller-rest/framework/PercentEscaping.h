#pragma once

#include <QString>

namespace qv::rest {

// Percent-escapes a query name or value (RFC 3986, section 2.1): ASCII
// letters and digits and "-", ".", "_", "~", "/" and "?" stay; every other
// character becomes the "%XX" form of its UTF-8 bytes. Works through the text
// in runs of at most 50 UTF-16 code units widened to whole characters, which
// gives the same text as escaping it at once.
QString percentEscapedStringFromString(const QString& text);

// The same for a value that fills one path segment: "/" and "?" are escaped
// too, so a value can neither add segments nor start the query.
QString percentEscapedPathSegment(const QString& text);

// True for the values a path segment must not hold: "." and "..", which a
// URL resolves into other segments.
bool isDotSegment(const QString& text);

} // namespace qv::rest
