#pragma once

// Shared by the two record reader targets: the answer names its record
// class (its root element, or the SOAP body's answer element), so one
// target reads every answer type of its service.
#include <xml-services/MVGeneratedObject.h>

#include <QByteArray>
#include <QString>

namespace qv::fuzz {

// The local name of the first element in data whose name ends with suffix
// (any element when suffix is empty); empty when there is none.
inline QString firstElementName(const QByteArray& data, const char* suffix)
{
    qsizetype at = 0;
    while ((at = data.indexOf('<', at)) >= 0) {
        ++at;
        if (at >= data.size() || data[at] == '?' || data[at] == '!' || data[at] == '/')
            continue;
        qsizetype end = at;
        while (end < data.size() && !QByteArrayView(" \t\r\n/>").contains(data[end]))
            ++end;
        QByteArray name = data.mid(at, end - at);
        const qsizetype colon = name.lastIndexOf(':');
        if (colon >= 0)
            name = name.mid(colon + 1);
        if (!name.isEmpty() && name.endsWith(suffix))
            return QString::fromLatin1(name);
    }
    return {};
}

inline const MVClassInfo& recordClass(const QString& name, const MVClassInfo& fallback)
{
    const MVClassInfo* found = name.isEmpty() ? nullptr : MVGeneratedObject::classNamed(name);
    return found ? *found : fallback;
}

// Writes a record that was read, as a caller logging or saving it would.
inline void writeBack(const MVGeneratedObjectPtr& record)
{
    if (record)
        record->xmlStringWithElementName(record->className(), false);
}

} // namespace qv::fuzz
