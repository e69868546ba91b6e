#pragma once

#include <platform/Error.h>

#include <QByteArray>
#include <QStringList>
#include <optional>

// Reads the answers of the web search-suggestion service: a JSON array whose
// second element lists the suggestions, e.g. ["lego", ["lego star wars",
// "lego technic"]]. Any thread.
class RZCJSONParser
{
public:
    // The texts of the answer's second element (entries that are not texts
    // are dropped); none for an answer of another shape. The bytes are read
    // as UTF-8, else as ISO Latin 1. A parse failure fills error.
    static std::optional<QStringList> recommendationsFromJSONData(const QByteArray& data, qv::Error* error);
};
