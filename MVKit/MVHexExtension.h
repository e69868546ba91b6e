#pragma once

#include "MVDataExtensions.h"

#include <QByteArray>
#include <QChar>
#include <QString>

// Hex conversion of data, hex scanning, and removal of blanks and line ends,
// as the enciphered-resource code family offers them.
namespace MVHexExtension {

// The hex helpers themselves are the data extensions'.
using ::dataWithHexString;
using ::hexString;
using ::scanAllCharactersFromSet;
using ::scanAllHexCharactersIntoString;
using ::valueForHexCharacter;

QString stringByRemovingCarriageReturnAndLineFeed(const QString& text);
// Without blanks, tabs, line feeds and carriage returns.
QString cleanString(const QString& text);

} // namespace MVHexExtension

// A new copy of the text without blanks and tabs; the caller deletes it.
extern "C" QString* MVCreateCleanString(const QString* text);
