#include "MVDateFormatterExtensions.h"

#include <map>
#include <memory>

qv::DateFormatter& dateFormatterForCurrentThreadWithKey(const QString& key, bool& isNew)
{
    // Each thread reads and writes only its own map: no lock.
    thread_local std::map<QString, std::unique_ptr<qv::DateFormatter>> formatters;
    const QString entry = key + QStringLiteral("_NSDateFormatter+MVExtensions");
    auto it = formatters.find(entry);
    isNew = it == formatters.end();
    if (isNew)
        it = formatters.emplace(entry, std::make_unique<qv::DateFormatter>()).first;
    return *it->second;
}
