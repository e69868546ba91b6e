#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

// Hex conversion of data, hex scanning, and removal of blanks and line ends,
// as the enciphered-resource code family offers them.
namespace MVHexExtension {

// Bytes from the hex digits found in the text, everything else skipped;
// empty for no digits or an odd number of them.
QByteArray dataWithHexString(const QString& text);
// Lower-case, two digits per byte.
QString hexString(const QByteArray& data);

// Every run of hex digits (or of characters from the set) of the scanned
// text, joined; returns whether any was found. stringValue must not be null.
bool scanAllHexCharactersIntoString(const QString& scanned, QString* stringValue);
bool scanAllCharactersFromSet(const QString& scanned, const QString& characterSet, QString* stringValue);

QString stringByRemovingCarriageReturnAndLineFeed(const QString& text);
// Without blanks, tabs, line feeds and carriage returns.
QString cleanString(const QString& text);

// 0-15 for a hex digit; any other character raises.
int valueForHexCharacter(QChar c);

} // namespace MVHexExtension

// A new copy of the text without blanks and tabs; the caller deletes it.
extern "C" QString* MVCreateCleanString(const QString* text);
