#pragma once

#include "Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace qv {

// The largest store or settings file that is read, far above what real use
// makes. A larger one is damaged: it would be read whole into memory and
// written back at quit.
inline constexpr qint64 MaxStoreFileSize = qint64(64) << 20;

// KeyedArchiveCorrupt (in the keyed-archive domain) naming the file when it
// is larger than MaxStoreFileSize; no error otherwise, a missing file too.
// Every reader of a store or settings file asks this before reading it.
Error storeFileSizeError(const QString& path);

// The keyed-archive file of one store, written only when what it would hold
// changed. It remembers what the file held when it last read or wrote it (a
// digest of the bytes, with the file's size and time); a save that comes to
// the same bytes, over a file nobody else touched since, leaves the file and
// its time as they are. A store that read no file (none there yet) and
// still holds nothing writes none: the missing file already reads as empty.
// Not thread-safe: its store's thread only.
class StoreFile
{
public:
    // As KeyedUnarchiver::unarchiveObjectWithFile (the same errors).
    QVariant read(const QString& path, Error* error = nullptr);

    // What a store found in its file.
    struct Loaded
    {
        // The root, when the file was there and read as the store's.
        std::optional<QVariant> root;
        // When the file was damaged (unreadable, too large, or not the
        // store's form): what was wrong, and where it was set aside
        // ("(not moved)" when it could not be moved).
        QString damage;
        QString aside;
    };
    // Reads the store's file: a missing file is nothing to load; a file that
    // cannot be read, or whose root the store does not take (a dictionary
    // unless told otherwise), is set aside and reported
    // (setDamagedFileAside), so that no later save writes over it.
    Loaded load(const QString& path, const std::function<bool(const QVariant&)>& accepts = {});
    // Archives the root; writes it through a temporary file and a rename
    // unless the file holds these bytes already. False on failure, when
    // the old file stays untouched.
    bool write(const QVariant& root, const QString& path, Error* error = nullptr);
    // Files actually written so far.
    int writes() const { return m_writes; }
    // Roots archived so far by write().
    int encodes() const { return m_encodes; }
    // Whether the file at path is still what this object last read or
    // wrote there (same size and time; or still missing, as the last read
    // found it). A store whose content has not changed since then has
    // nothing to write and need not archive itself to find out.
    bool isAsLastSeen(const QString& path) const;

private:
    void remember(const QString& path, const QByteArray& bytes);
    bool holds(const QString& path, const QByteArray& bytes) const;

    QString m_path;
    QByteArray m_digest;
    qint64 m_size = -1;
    QDateTime m_modified;
    bool m_absent = false; // the last read found no file at m_path
    int m_writes = 0;
    int m_encodes = 0;
};

} // namespace qv
