/*
 * Builds the inputs for updater tests and takes the place of the alert panels. Feeds are XML text
 * made from release records; application folders are real directory trees, signed when a key is
 * given. Such a tree can go through appFolderEntries, which lists it as entries, and on to
 * writeArchive, which packs them. The alert recorder works on shared state, the installed panel
 * runner, and holds it from construction to destruction. Key files, the public key and the
 * artifact folder come from QV_ macros.
 */
#include "UpdaterTestSupport.h"

#include <updater/fileops/MVCodeSignature.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace qv::test {

AlertRecorder::AlertRecorder()
{
    // The runner captures this recorder by pointer, so it must be uninstalled before the recorder
    // dies. Content is stored before an answer is picked, so panels also lists those that got the
    // default button.
    m_previous = MVSetAlertPanelRunner([this](const MVAlertPanelContent& content, bool*) -> qint64 {
        panels.append(content);
        if (m_answers.empty())
            return MVAlertFirstButtonReturn;
        const qint64 r = m_answers.front();
        m_answers.pop_front();
        return r;
    });
}

AlertRecorder::~AlertRecorder()
{
    // Nested recorders have to be destroyed in reverse order, because each puts back the runner it
    // found.
    MVSetAlertPanelRunner(m_previous);
}

QStringList AlertRecorder::titles() const
{
    QStringList out;
    for (const MVAlertPanelContent& p : panels)
        out << p.messageText;
    return out;
}

QByteArray gzip(const QByteArray& data)
{
    z_stream s{};
    // 15 selects the largest window, 32 KiB; adding 16 makes zlib write a gzip header and trailer
    // instead of its own.
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size for these settings, so the single Z_FINISH call below
    // can write everything. total_out then trims the array.
    QByteArray out(int(deflateBound(&s, uLong(data.size()))) + 32, Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(qsizetype(s.total_out));
    deflateEnd(&s);
    return out;
}

QByteArray feed(const QList<FeedRelease>& releases, const QString& appName)
{
    QString xml =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Feed><AppName>%1</AppName><Releases>")
            .arg(appName);
    for (const FeedRelease& r : releases) {
        // Values are inserted without XML escaping, so callers pass text that is valid in an
        // element. Passing all three in one arg call keeps a %20 in a value from being read as a
        // place marker.
        xml += QStringLiteral("<Release><Version>%1</Version><BundleVersion>%2</BundleVersion>"
                              "<Date>2026-02-01</Date><DownloadLink>%3</DownloadLink>")
                   .arg(r.version, r.build, r.link);
        if (!r.minSystem.isEmpty())
            xml += QStringLiteral("<MinSystemVersion>%1</MinSystemVersion>").arg(r.minSystem);
        if (r.beta)
            xml += QStringLiteral("<IsBeta>YES</IsBeta>");
        xml += QStringLiteral("<Changes><![CDATA[%1]]></Changes></Release>").arg(r.notes);
    }
    xml += QStringLiteral("</Releases></Feed>\n");
    return xml.toUtf8();
}

void allowWebEngineAsRoot()
{
    // WebEngine reads the variable when it starts, so this must run before the first view is made.
    // A value already set is kept.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

QString artifactPath(const QString& name)
{
    const QString dir = QStringLiteral(QV_TEST_ARTIFACT_DIR);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

namespace {
// An unreadable file gives an empty array, which makeAppFolder takes as a request to leave the
// folder unsigned.
QByteArray readAll(const char* path)
{
    QFile f(QString::fromUtf8(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

QByteArray testSigningKey()
{
    return readAll(QV_TEST_KEY_FILE);
}

QByteArray otherSigningKey()
{
    return readAll(QV_OTHER_KEY_FILE);
}

QByteArray testPublicKey()
{
    return MVCodeSignature::publicKeyFromHex(QV_TEST_PUBLIC_KEY);
}

// The mode is set last with chmod, so the umask has no effect on it and a read-only mode cannot
// block the write.
bool writeFile(const QString& path, const QByteArray& content, int mode)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

QString makeAppFolder(const QString& parent, const AppFolderSpec& spec)
{
    const QString folder = parent + QLatin1Char('/') + spec.name;
    auto copyIn = [&](const QString& from, const QString& relative) {
        const QString to = folder + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(to).absolutePath());
        // QFile::copy refuses to overwrite, so an earlier copy has to go first.
        QFile::remove(to);
        return QFile::copy(from, to) && ::chmod(QFile::encodeName(to).constData(), 0755) == 0;
    };
    bool ok = true;
    if (spec.program.isEmpty())
        ok = writeFile(
            folder + QStringLiteral("/bin/quorvane"),
            "#!/bin/sh\n[ -n \"$QV_RELAUNCH_MARKER\" ] && echo started > \"$QV_RELAUNCH_MARKER\"\n", 0755);
    else
        ok = copyIn(spec.program, QStringLiteral("bin/quorvane"));
    if (!spec.service.isEmpty())
        ok = ok && copyIn(spec.service, QStringLiteral("bin/quorvane-installer-service"));
    if (!spec.helper.isEmpty())
        ok = ok && copyIn(spec.helper, QStringLiteral("libexec/quorvane-update-helper"));
    ok = ok &&
         writeFile(folder + QStringLiteral("/share/notes.txt"), "release " + spec.version.toUtf8() + "\n");
    // The target is relative to share, so the link still works after the folder is moved or
    // unpacked elsewhere. The result is ignored, as a second run finds the link already there.
    QFile::link(QStringLiteral("notes.txt"), folder + QStringLiteral("/share/readme"));
    QString error;
    if (ok && !spec.key.isEmpty())
        ok = MVCodeSignature::sign(folder, spec.key, QStringLiteral("Quorvane"), spec.version, spec.build,
                                   &error);
    EXPECT_TRUE(ok) << qPrintable(error);
    return folder;
}

bool writeArchive(const QString& path, const QString& format, const QList<ArchiveEntry>& entries)
{
    archive* a = archive_write_new();
    if (format == QLatin1String("zip")) {
        archive_write_set_format_zip(a);
    } else if (format == QLatin1String("tar.xz")) {
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_xz(a);
    } else {
        // Any other format name ends up here. Rock Ridge adds the POSIX modes and symbolic links
        // that plain ISO 9660 lacks.
        archive_write_set_format_iso9660(a);
        archive_write_set_format_option(a, "iso9660", "rockridge", "strict");
    }
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const ArchiveEntry& e : entries) {
        if (!ok)
            break;
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, QFile::encodeName(e.path).constData());
        archive_entry_set_mtime(entry, 1767225600, 0);
        switch (e.kind) {
        case ArchiveEntry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.content.size());
            break;
        case ArchiveEntry::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case ArchiveEntry::Kind::Link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, QFile::encodeName(e.linkTarget).constData());
            break;
        }
        archive_entry_set_perm(entry, mode_t(e.mode));
        ok = archive_write_header(a, entry) == ARCHIVE_OK;
        if (ok && e.kind == ArchiveEntry::Kind::File && !e.content.isEmpty())
            ok = archive_write_data(a, e.content.constData(), size_t(e.content.size())) == e.content.size();
        archive_entry_free(entry);
    }
    // Closing writes the archive's trailing data and is tried after a failure too, so it stands
    // before the && that would skip it.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

QList<ArchiveEntry> appFolderEntries(const QString& folder, const QString& prefix)
{
    QList<ArchiveEntry> out;
    out.append({prefix, {}, ArchiveEntry::Kind::Folder, {}, 0755});
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo info(p);
        // lstat describes a link itself, not its target. The mask drops the file type bits, so
        // 0100644 becomes 0644.
        struct stat st;
        ::lstat(QFile::encodeName(p).constData(), &st);
        ArchiveEntry e;
        e.path = prefix + QLatin1Char('/') + QDir(folder).relativeFilePath(p);
        e.mode = int(st.st_mode & 07777);
        // Links are tested first because isDir follows them, and a link to a folder would be
        // stored as a folder.
        if (info.isSymLink()) {
            e.kind = ArchiveEntry::Kind::Link;
            QByteArray target(4096, '\0');
            // readlink adds no terminator and returns the length: for share/readme it is 9, which
            // leaves notes.txt.
            target.truncate(int(::readlink(QFile::encodeName(p).constData(), target.data(), 4096)));
            e.linkTarget = QFile::decodeName(target);
        } else if (info.isDir()) {
            e.kind = ArchiveEntry::Kind::Folder;
        } else {
            QFile f(p);
            f.open(QIODevice::ReadOnly);
            e.content = f.readAll();
        }
        out.append(e);
    }
    return out;
}

} // namespace qv::test
