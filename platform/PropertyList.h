#pragma once

#include "AtomicFile.h"
#include "Error.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>

namespace qv {

// A keyed archive's object reference (a plist UID).
struct PlistUid
{
    quint64 value = 0;
    bool operator==(const PlistUid& o) const { return value == o.value; }
};

// A dictionary that is written with its keys in the given order (a
// QVariantMap writes them sorted). Reading gives a QVariantMap as always.
struct PlistOrderedDictionary
{
    QList<QPair<QString, QVariant>> entries;
    bool operator==(const PlistOrderedDictionary& o) const { return entries == o.entries; }
};

// Property lists to and from QVariant: dictionaries are QVariantMap, arrays
// QVariantList, strings QString, integers qint64, reals double, Booleans bool,
// dates QDateTime (UTC), data QByteArray, UIDs PlistUid.
namespace PropertyList {

enum class Format { Xml, Binary };

// Reads either format. A damaged document gives an invalid QVariant and an error.
QVariant fromData(const QByteArray& data, Error* error = nullptr);
QVariant fromFile(const QString& path, Error* error = nullptr);

// Values that cannot be written (an invalid QVariant, an unknown type) give
// an empty result and an error.
QByteArray toData(const QVariant& value, Format format, Error* error = nullptr);
// Atomic: the file is written beside the target and renamed over it.
bool toFile(const QVariant& value, const QString& path, Format format, Error* error = nullptr);

inline const QString ErrorDomain = QStringLiteral("com.quorvane.plist");

} // namespace PropertyList

} // namespace qv

Q_DECLARE_METATYPE(qv::PlistUid)
Q_DECLARE_METATYPE(qv::PlistOrderedDictionary)
