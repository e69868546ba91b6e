#pragma once

#include <QString>
#include <optional>

// A file's extended attributes as UTF-8 texts, following symbolic links.
// Names live in Linux's "user." namespace: "com.example.tag" is kept as
// "user.com.example.tag"; a name that already starts with "user." is used as
// it is. Empty paths, names and written values are assertion failures.
class MVXattrEditor
{
public:
    // None when the attribute is missing, longer than 1,024 bytes, not UTF-8,
    // or the file cannot be read.
    static std::optional<QString> valueForName(const QString& name, const QString& path);
    static bool setValue(const QString& value, const QString& name, const QString& path);
    static bool removeValueForName(const QString& name, const QString& path);
};
