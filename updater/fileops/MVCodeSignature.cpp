/*
 * Signs an application folder and checks it against that signature. sign scans the folder into
 * sorted entries, writes them as a JSON manifest and signs those bytes with Ed25519; verify checks
 * the signature over the stored bytes first, then scans again and demands the same entries in the
 * same order. Because the manifest cannot list itself, the scan skips the top .signature folder
 * and verify inspects that one separately. isHigherThanInstalled builds on verify to decide
 * whether a build may replace what is installed. The trusted key is shared between threads behind
 * g_keyMutex.
 */
#include "MVCodeSignature.h"
#include "MVApplicationFolder.h"
#include "MVDirectory.h"

#include <platform/Crypto.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#ifndef QUORVANE_UPDATE_PUBLIC_KEY
#define QUORVANE_UPDATE_PUBLIC_KEY ""
#endif

namespace {

std::mutex g_keyMutex;
// A text that does not decode to 32 bytes leaves no usable key, and signedManifest then refuses
// the folders checked with it.
QByteArray g_trustedKey = MVCodeSignature::publicKeyFromHex(QByteArrayLiteral(QUORVANE_UPDATE_PUBLIC_KEY));

// Reads in blocks of 64 KiB, so memory use does not grow with the file. O_NOFOLLOW refuses a link
// in the last path component, which covers a file swapped for a link after scanInto's lstat. A
// read failure gives nullopt, not the digest of a part.
std::optional<QByteArray> sha256OfFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    qv::crypto::DigestStream digest(qv::crypto::Digest::SHA256);
    bool ok = true;
    char buf[1 << 16];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        digest.update(buf, size_t(n));
    }
    ::close(fd);
    const QByteArray md = ok ? digest.finish() : QByteArray();
    if (md.isEmpty())
        return std::nullopt;
    return md.toHex();
}

// Walks the tree depth first, adding each entry with its path relative to root, such as
// bin/quorvane; the root itself gets no entry. On false, out may hold a partial list, which scan
// throws away.
bool scanInto(const QByteArray& root, const QByteArray& relative, QList<MVCodeSignature::Entry>& out,
              QString* reason)
{
    const QByteArray dirPath = relative.isEmpty() ? root : root + '/' + relative;
    MVDirectory dir(opendir(dirPath.constData()));
    if (!dir) {
        if (reason)
            *reason = QStringLiteral("cannot read %1").arg(QFile::decodeName(dirPath));
        return false;
    }
    while (dirent* e = readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        // Only at the top: a folder called .signature deeper down is listed like any other.
        if (relative.isEmpty() && name == ".signature")
            continue;
        const QByteArray rel = relative.isEmpty() ? name : relative + '/' + name;
        const QByteArray full = root + '/' + rel;
        struct stat st;
        // lstat, so a link is recorded as a link and not followed out of the folder.
        if (lstat(full.constData(), &st) != 0) {
            if (reason)
                *reason = QStringLiteral("cannot read %1").arg(QFile::decodeName(full));
            return false;
        }
        MVCodeSignature::Entry entry;
        entry.path = QFile::decodeName(rel);
        // Keeps set-user-ID, set-group-ID and sticky along with the permission bits, so that a
        // change to one of them shows as a difference too.
        entry.mode = quint32(st.st_mode & 07777);
        if (S_ISREG(st.st_mode)) {
            entry.kind = MVCodeSignature::Entry::Kind::File;
            const std::optional<QByteArray> digest = sha256OfFile(QFile::decodeName(full));
            if (!digest) {
                if (reason)
                    *reason = QStringLiteral("cannot read %1").arg(QFile::decodeName(full));
                return false;
            }
            entry.sha256 = *digest;
            out.append(entry);
        } else if (S_ISLNK(st.st_mode)) {
            entry.kind = MVCodeSignature::Entry::Kind::Link;
            entry.mode = 0; // a link's own mode means nothing on Linux
            QByteArray target(4096, '\0');
            const ssize_t n = readlink(full.constData(), target.data(), size_t(target.size()));
            // readlink neither terminates the target nor reports that it was cut, so a result that
            // fills the buffer is treated as unreadable.
            if (n < 0 || n >= target.size()) {
                if (reason)
                    *reason = QStringLiteral("cannot read the link %1").arg(QFile::decodeName(full));
                return false;
            }
            target.truncate(n);
            entry.target = QFile::decodeName(target);
            out.append(entry);
        } else if (S_ISDIR(st.st_mode)) {
            entry.kind = MVCodeSignature::Entry::Kind::Folder;
            out.append(entry);
            if (!scanInto(root, rel, out, reason))
                return false;
        } else {
            if (reason)
                *reason = QStringLiteral("%1 is neither file, folder nor link").arg(QFile::decodeName(full));
            return false;
        }
    }
    return true;
}

// .signature/ is a real folder holding the manifest and the signature, both
// plain files, and nothing else.
bool holdsOnlyTheSignature(const QByteArray& root, QString* reason)
{
    const QByteArray folder = root + '/' + QFile::encodeName(MVCodeSignature::kSignatureFolderName);
    auto refuse = [reason, &folder](const QString& why) {
        if (reason)
            *reason = QStringLiteral("%1 %2").arg(QFile::decodeName(folder), why);
        return false;
    };
    struct stat st;
    // lstat keeps a link to some other folder from standing in for the real one.
    if (lstat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse(QStringLiteral("is no folder"));
    MVDirectory dir(opendir(folder.constData()));
    if (!dir)
        return refuse(QStringLiteral("cannot be read"));
    int found = 0;
    while (dirent* e = readdir(dir.get())) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        if (name != "manifest.json" && name != "signature")
            return refuse(QStringLiteral("holds %1, which is not signed").arg(QFile::decodeName(name)));
        if (lstat((folder + '/' + name).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            return refuse(QStringLiteral("holds %1, which is no plain file").arg(QFile::decodeName(name)));
        ++found;
    }
    // Names in a folder are unique and others were refused above, so a count of 2 means both files
    // are there.
    return found == 2 || refuse(QStringLiteral("lacks the manifest or the signature"));
}

// These words are part of the manifest format: fromJson accepts exactly them and rejects a
// manifest with others, so a new kind needs a change in both places.
const char* kindName(MVCodeSignature::Entry::Kind k)
{
    switch (k) {
    case MVCodeSignature::Entry::Kind::File:
        return "file";
    case MVCodeSignature::Entry::Kind::Folder:
        return "folder";
    case MVCodeSignature::Entry::Kind::Link:
        return "link";
    }
    return "file";
}

} // namespace

// 64 hex digits give the 32 bytes of an Ed25519 public key; another length yields an empty array.
QByteArray MVCodeSignature::publicKeyFromHex(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex.trimmed());
    return raw.size() == 32 ? raw : QByteArray();
}

QByteArray MVCodeSignature::trustedPublicKey()
{
    std::lock_guard lock(g_keyMutex);
    return g_trustedKey;
}

void MVCodeSignature::setTrustedPublicKey(const QByteArray& rawKey)
{
    std::lock_guard lock(g_keyMutex);
    g_trustedKey = rawKey;
}

QByteArray MVCodeSignature::Manifest::toJson() const
{
    QJsonArray items;
    for (const Entry& e : entries) {
        QJsonObject o{{QStringLiteral("path"), e.path},
                      {QStringLiteral("type"), QString::fromLatin1(kindName(e.kind))}};
        // The mode is written as octal text: 0755 becomes 755, which fromJson reads back with base
        // 8. Fields that mean nothing for a kind are left out.
        if (e.kind != Entry::Kind::Link)
            o.insert(QStringLiteral("mode"), QString::number(e.mode, 8));
        if (e.kind == Entry::Kind::File)
            o.insert(QStringLiteral("sha256"), QString::fromLatin1(e.sha256));
        if (e.kind == Entry::Kind::Link)
            o.insert(QStringLiteral("target"), e.target);
        items.append(o);
    }
    const QJsonObject root{{QStringLiteral("name"), name},
                           {QStringLiteral("version"), version},
                           {QStringLiteral("build"), build},
                           {QStringLiteral("entries"), items}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// A missing entries array, an unknown type, a bad mode or an empty path rejects the whole
// manifest. Name, version, build and digests are taken as they come; a wrong digest shows up when
// verify compares entries.
std::optional<MVCodeSignature::Manifest> MVCodeSignature::Manifest::fromJson(const QByteArray& json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject root = doc.object();
    Manifest m;
    m.name = root.value(QStringLiteral("name")).toString();
    m.version = root.value(QStringLiteral("version")).toString();
    m.build = root.value(QStringLiteral("build")).toString();
    const QJsonValue items = root.value(QStringLiteral("entries"));
    if (!items.isArray())
        return std::nullopt;
    for (const QJsonValue& v : items.toArray()) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.path = o.value(QStringLiteral("path")).toString();
        const QString type = o.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("file"))
            e.kind = Entry::Kind::File;
        else if (type == QLatin1String("folder"))
            e.kind = Entry::Kind::Folder;
        else if (type == QLatin1String("link"))
            e.kind = Entry::Kind::Link;
        else
            return std::nullopt;
        bool ok = true;
        if (e.kind != Entry::Kind::Link)
            e.mode = o.value(QStringLiteral("mode")).toString().toUInt(&ok, 8);
        if (!ok || e.path.isEmpty())
            return std::nullopt;
        e.sha256 = o.value(QStringLiteral("sha256")).toString().toLatin1();
        e.target = o.value(QStringLiteral("target")).toString();
        m.entries.append(e);
    }
    return m;
}

std::optional<QList<MVCodeSignature::Entry>> MVCodeSignature::scan(const QString& folder, QString* reason)
{
    QList<Entry> entries;
    if (!scanInto(QFile::encodeName(QDir::cleanPath(folder)), QByteArray(), entries, reason))
        return std::nullopt;
    // readdir gives no fixed order, and verify compares the lists by position. QString's < goes by
    // code unit, not by locale, so the signing and the checking machine sort alike.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    return entries;
}

// Looks only for the two files; whether they hold anything valid is left to signedManifest.
bool MVCodeSignature::isSigned(const QString& folder)
{
    return QFileInfo::exists(folder + QLatin1Char('/') + kManifestFile) &&
           QFileInfo::exists(folder + QLatin1Char('/') + kSignatureFile);
}

MVCodeSignature::Result MVCodeSignature::verify(const QString& folder)
{
    return verify(folder, trustedPublicKey());
}

std::optional<MVCodeSignature::Manifest>
MVCodeSignature::signedManifest(const QString& folder, const QByteArray& rawPublicKey, QString* reason)
{
    auto fail = [reason](const QString& why) -> std::optional<Manifest> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    if (!isSigned(folder))
        return fail(QStringLiteral("%1 is not signed").arg(folder));
    QFile manifestFile(folder + QLatin1Char('/') + kManifestFile);
    QFile signatureFile(folder + QLatin1Char('/') + kSignatureFile);
    if (!manifestFile.open(QIODevice::ReadOnly) || !signatureFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the signature of %1").arg(folder));
    // The reads are bounded at 64 MiB and 1024 bytes. A longer manifest is cut, so its signature
    // does not verify.
    const QByteArray manifestBytes = manifestFile.read(64 << 20);
    const QByteArray signature = signatureFile.read(1024);
    if (rawPublicKey.size() != 32)
        return fail(QStringLiteral("no key to check %1 with").arg(folder));
    // The bytes are verified before they are parsed, so the JSON parser sees nothing the key did
    // not sign. They are used as read, since writing the JSON anew might change its layout.
    const bool verified = qv::crypto::ed25519Verify(rawPublicKey, manifestBytes, signature);
    if (!verified)
        return fail(QStringLiteral("the signature of %1 does not verify with the trusted key").arg(folder));
    std::optional<Manifest> manifest = Manifest::fromJson(manifestBytes);
    if (!manifest)
        return fail(QStringLiteral("the manifest of %1 cannot be read").arg(folder));
    return manifest;
}

// Goes from the signature to the folder's contents, and each early return leaves its reason
// behind. The manifest is filled only together with Status::Valid, so callers must check the
// status before using it.
MVCodeSignature::Result MVCodeSignature::verify(const QString& folder, const QByteArray& rawPublicKey)
{
    Result result;
    // Checked here as well as in signedManifest, to give a missing signature its own status.
    if (!isSigned(folder)) {
        result.status = Status::Unsigned;
        result.reason = QStringLiteral("%1 is not signed").arg(folder);
        return result;
    }
    const std::optional<Manifest> manifest = signedManifest(folder, rawPublicKey, &result.reason);
    if (!manifest)
        return result;
    // Nothing rides along unlisted in the signature's own folder.
    if (!holdsOnlyTheSignature(QFile::encodeName(QDir::cleanPath(folder)), &result.reason))
        return result;
    QString reason;
    const std::optional<QList<Entry>> present = scan(folder, &reason);
    if (!present) {
        result.reason = reason;
        return result;
    }
    if (*present != manifest->entries) {
        // Finds the first position where the lists differ. With bin, bin/quorvane and extra on
        // disk but only the first two signed, i = 2 is past the manifest's end and extra is named.
        // Past the end of the folder's list, the path comes from the manifest.
        for (qsizetype i = 0; i < qMax(present->size(), manifest->entries.size()); ++i) {
            if (i >= present->size() || i >= manifest->entries.size() ||
                present->at(i) != manifest->entries.at(i)) {
                const QString where =
                    i < present->size() ? present->at(i).path : manifest->entries.at(i).path;
                result.reason = QStringLiteral("%1 differs from its signature at %2").arg(folder, where);
                break;
            }
        }
        return result;
    }
    result.status = Status::Valid;
    result.manifest = *manifest;
    return result;
}

// Reads leading white space, a sign and digits, and stops at the first other character: 42b7 gives
// 42, 1.9 gives 1, and text without leading digits gives 0.
qint64 MVCodeSignature::buildNumber(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        // Up to this limit, ten times the value plus 9 still fits in qint64, so neither the next
        // step nor the negation at the end can overflow.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            break; // an absurd digit run stops growing
        value = value * 10 + (c.unicode() - '0');
    }
    return negative ? -value : value;
}

// With a valid build 120 installed, 121 passes while 120 and 119 do not: the same build is not
// installed over itself.
bool MVCodeSignature::isHigherThanInstalled(const QString& build, const QString& destination, QString* reason)
{
    struct stat st;
    // lstat, so a dangling link counts as something installed. Errors other than ENOENT go on to
    // verify instead of passing for an empty place.
    if (::lstat(QFile::encodeName(destination).constData(), &st) != 0 && errno == ENOENT)
        return true; // nothing installed
    // Whatever is there is replaced only when it is a genuine older release:
    // no unsigned, emptied or foreign folder gives way to any build.
    const Result installed = verify(destination);
    if (!installed.isValid() || installed.manifest.name != MVApplicationFolder::kName) {
        if (reason)
            *reason =
                QStringLiteral("%1 carries no valid signature of %2: %3")
                    .arg(destination, MVApplicationFolder::kName,
                         installed.isValid() ? QStringLiteral("it names %1").arg(installed.manifest.name)
                                             : installed.reason);
        return false;
    }
    if (buildNumber(build) > buildNumber(installed.manifest.build))
        return true;
    if (reason)
        *reason = QStringLiteral("build %1 is not higher than build %2 installed at %3")
                      .arg(build, installed.manifest.build, destination);
    return false;
}

QByteArray MVCodeSignature::publicKeyOfPrivateKey(const QByteArray& privateKeyPem)
{
    return qv::crypto::ed25519PublicKey(privateKeyPem);
}

bool MVCodeSignature::sign(const QString& folder, const QByteArray& privateKeyPem, const QString& name,
                           const QString& version, const QString& build, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Tested before anything is written, so a wrong key leaves the folder as it was.
    if (qv::crypto::ed25519PublicKey(privateKeyPem).isEmpty())
        return fail(QStringLiteral("the key is no Ed25519 private key"));
    QString reason;
    const std::optional<QList<Entry>> entries = scan(folder, &reason);
    if (!entries)
        return fail(reason);
    Manifest manifest{name, version, build, *entries};
    // The signed and the written bytes are this same array, as verify checks the file's exact
    // bytes.
    const QByteArray bytes = manifest.toJson();
    const QByteArray signature = qv::crypto::ed25519Sign(privateKeyPem, bytes);
    if (signature.isEmpty())
        return fail(QStringLiteral("signing failed"));
    if (!QDir().mkpath(folder + QStringLiteral("/.signature")))
        return fail(QStringLiteral("cannot create %1/.signature").arg(folder));
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write does not
    // leave half a manifest or signature under the final name. If only the manifest gets written
    // and it has changed, the old signature no longer matches and the folder does not verify.
    for (const auto& [file, data] : {std::pair{kManifestFile, bytes}, std::pair{kSignatureFile, signature}}) {
        QSaveFile out(folder + QLatin1Char('/') + file);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit())
            return fail(QStringLiteral("cannot write %1/%2").arg(folder, file));
    }
    return true;
}
