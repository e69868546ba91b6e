#pragma once

#include <QStandardPaths>
#include <QString>

// File-system helpers of the kit.
namespace MVFileManager {

// Creates the folder and its missing parents; true also when it exists.
bool createDirectoryRecursiveAtPath(const QString& path);

// The first folder of that kind (in the platform's order) that holds an item
// with that name, joined with the name; empty when none does.
QString pathToFile(const QString& fileName, QStandardPaths::StandardLocation inSystemSearchPath);

// One private folder (mode 0700) for the process: the first call fixes it
// under the temporary folder with the given name; later calls return the same
// path whatever their name. Empty (and logged) when it cannot be created.
QString temporaryDirectoryWithName(const QString& name);

// Bytes of every item below the folder at any depth; 0 when unreadable.
quint64 sizeOfFolderAtPath(const QString& path);

} // namespace MVFileManager
