/*
 * Loads and saves one keyed-archive file and skips saves that would change nothing. A successful
 * read() or write() calls remember(), which records path, digest, size and modification time;
 * write() checks new bytes against that through holds(). load() builds on read() and sets damaged
 * files aside. A missing file is tracked separately by m_absent, so an empty store does not create
 * one.
 */
#include "StoreFile.h"

#include "AtomicFile.h"
#include "DamagedFiles.h"
#include "KeyedArchiver.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace qv {

namespace {

QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Looks at the top level only: a map with one key holding an empty list is not empty. Other types,
// an invalid variant included, count as content.
bool holdsNothing(const QVariant& root)
{
    switch (root.metaType().id()) {
    case QMetaType::QVariantMap:
        return root.toMap().isEmpty();
    case QMetaType::QVariantHash:
        return root.toHash().isEmpty();
    case QMetaType::QVariantList:
        return root.toList().isEmpty();
    default:
        return false;
    }
}

} // namespace

Error storeFileSizeError(const QString& path)
{
    const QFileInfo info(path);
    // The limit itself passes: 67108864 bytes are read, 67108865 are refused.
    if (!info.exists() || info.size() <= MaxStoreFileSize)
        return {};
    return Error::withDescription(KeyedArchiveErrorDomain, KeyedArchiveCorrupt,
                                  QStringLiteral("The file %1 is larger than any the program writes (%2 bytes; "
                                                 "at most %3 MB are read).")
                                      .arg(path)
                                      .arg(info.size())
                                      .arg(MaxStoreFileSize >> 20));
}

// Call it only once the bytes are on disk, since size and time are taken from the file as it is
// now.
void StoreFile::remember(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    m_path = path;
    m_digest = digestOf(bytes);
    m_size = info.size();
    m_modified = info.lastModified();
    m_absent = false;
}

bool StoreFile::holds(const QString& path, const QByteArray& bytes) const
{
    // An empty digest means that nothing is remembered; even a zero-length file has a 32-byte
    // SHA-256 digest.
    if (path != m_path || m_digest.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && info.size() == m_size && info.lastModified() == m_modified && digestOf(bytes) == m_digest;
}

bool StoreFile::isAsLastSeen(const QString& path) const
{
    if (path != m_path)
        return false;
    const QFileInfo info(path);
    // Tested before the digest, which is empty when the last read found no file.
    if (m_absent)
        return !info.exists();
    return !m_digest.isEmpty() && info.exists() && info.size() == m_size && info.lastModified() == m_modified;
}

StoreFile::Loaded StoreFile::load(const QString& path, const std::function<bool(const QVariant&)>& accepts)
{
    Error error;
    QVariant root = read(path, &error);
    Loaded loaded;
    if (error.isValid() && error.code() == KeyedArchiveFileNotFound)
        return loaded;
    // The predicate also runs after a failed read, so it must cope with an invalid variant.
    // Without a predicate, a list as root is damage ("no dictionary").
    const bool taken = accepts ? accepts(root) : root.typeId() == QMetaType::QVariantMap;
    if (!error.isValid() && taken) {
        loaded.root = std::move(root);
        return loaded;
    }
    loaded.damage = error.isValid() ? error.description() : QStringLiteral("no dictionary");
    // Once the file is moved, isAsLastSeen() and holds() answer false for this path, even if
    // read() had remembered it, so the next save writes.
    loaded.aside = setDamagedFileAside(path, loaded.damage);
    if (loaded.aside.isEmpty())
        loaded.aside = QStringLiteral("(not moved)");
    return loaded;
}

QVariant StoreFile::read(const QString& path, Error* error)
{
    // Forgotten first, so that a read that fails below leaves no earlier state to match against.
    m_digest.clear();
    m_absent = false;
    if (Error tooLarge = storeFileSizeError(path)) {
        setError(error, tooLarge);
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Error openError;
        QVariant root = KeyedUnarchiver::unarchiveObjectWithFile(path, &openError); // its error for a missing or unreadable file
        // Only a missing file counts as absent; one that exists but cannot be opened does not.
        if (openError.isValid() && openError.code() == KeyedArchiveFileNotFound) {
            m_path = path;
            m_absent = true;
        }
        setError(error, openError);
        return root;
    }
    const QByteArray data = file.readAll();
    file.close();
    Error readError;
    QVariant root = KeyedUnarchiver::unarchiveObjectWithData(data, &readError);
    if (readError) {
        setError(error, Error::withDescription(readError.domain(), readError.code(),
                                               QStringLiteral("%1 (%2)").arg(readError.localizedDescription(), path)));
        return {};
    }
    setError(error, Error());
    // Reached only when the data decoded, so undecodable bytes are never remembered as the store's
    // content.
    remember(path, data);
    return root;
}

bool StoreFile::write(const QVariant& root, const QString& path, Error* error)
{
    // Needs the file to be still missing. A store that wrote content and was then emptied does get
    // written, because remember() cleared m_absent.
    if (m_absent && path == m_path && holdsNothing(root) && !QFileInfo::exists(path)) {
        setError(error, Error());
        return true;
    }
    // Counted before the comparison: saving the same bytes twice gives two encodes but one write.
    ++m_encodes;
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(root, error);
    if (data.isEmpty())
        return false;
    if (holds(path, data)) {
        setError(error, Error());
        return true;
    }
    // A failure leaves the remembered state describing the old file.
    if (!writeFileAtomically(path, data, error))
        return false;
    ++m_writes;
    remember(path, data);
    return true;
}

} // namespace qv
