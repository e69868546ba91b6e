/*
 * Checks MVCodeSignature against real application folders built in temporary directories. The
 * first test damages one signed folder per row and expects verify to report Valid, Invalid or
 * Unsigned; the second keeps the folder and varies the key. The third sets the process-wide
 * trusted key, which isHigherThanInstalled takes no argument for, and compares candidate builds
 * with the folder at the destination. That key is shared state, so it is saved first and put back
 * last.
 */
#include "support/UpdaterTestSupport.h"

#include <updater/fileops/MVCodeSignature.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using qv::test::makeAppFolder;
using Status = MVCodeSignature::Status;

TEST(CodeSignature, OnlyTheSignedFolderAsItWasSignedIsValid)
{
    struct Row
    {
        const char* name;
        // Runs after the folder has been signed and before verify, so whatever it does is a
        // difference the signature has to notice.
        std::function<void(const QString& folder)> change;
        Status status;
    };
    const Row rows[] = {
        {"as signed", [](const QString&) {}, Status::Valid},
        {"one byte changed",
         [](const QString& f) {
             // ReadWrite does not truncate, so one byte is overwritten in place and the file keeps
             // its length; a check of sizes alone would miss this row.
             QFile file(f + QStringLiteral("/share/notes.txt"));
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             file.seek(0);
             file.write("R");
         },
         Status::Invalid},
        {"file added", [](const QString& f) { qv::test::writeFile(f + QStringLiteral("/bin/extra"), "x"); },
         Status::Invalid},
        {"folder added", [](const QString& f) { QDir().mkpath(f + QStringLiteral("/lib")); },
         Status::Invalid},
        {"file missing", [](const QString& f) { QFile::remove(f + QStringLiteral("/share/notes.txt")); },
         Status::Invalid},
        {"mode changed",
         [](const QString& f) {
             ::chmod(QFile::encodeName(f + QStringLiteral("/bin/quorvane")).constData(), 0777);
         },
         Status::Invalid},
        {"link retargeted",
         [](const QString& f) {
             // QFile::link does not overwrite an existing name, so the old link has to go first.
             // remove takes away the link itself, not what it points to.
             QFile::remove(f + QStringLiteral("/share/readme"));
             QFile::link(QStringLiteral("/etc/passwd"), f + QStringLiteral("/share/readme"));
         },
         Status::Invalid},
        {"link replaced by its file",
         [](const QString& f) {
             // The path now holds a regular file where a link was signed, so the kind of an entry
             // must count and not just what can be read through it.
             QFile::remove(f + QStringLiteral("/share/readme"));
             QFile::copy(f + QStringLiteral("/share/notes.txt"), f + QStringLiteral("/share/readme"));
         },
         Status::Invalid},
        {"manifest edited",
         [](const QString& f) {
             QFile m(f + QStringLiteral("/.signature/manifest.json"));
             ASSERT_TRUE(m.open(QIODevice::ReadOnly));
             // The edit keeps the JSON well-formed and the same length, so it has to be the
             // signature over the manifest that gives it away.
             const QByteArray edited = m.readAll().replace("\"350\"", "\"999\"");
             m.close();
             qv::test::writeFile(f + QStringLiteral("/.signature/manifest.json"), edited);
         },
         Status::Invalid},
        {"signature removed",
         [](const QString& f) { QDir(f + QStringLiteral("/.signature")).removeRecursively(); },
         Status::Unsigned},
        // The signature's folder carries nothing unlisted either.
        {"file beside the signature",
         [](const QString& f) {
             qv::test::writeFile(f + QStringLiteral("/.signature/payload.so"), "x", 0755);
         },
         Status::Invalid},
        {"hidden file beside the signature",
         [](const QString& f) { qv::test::writeFile(f + QStringLiteral("/.signature/.x"), "x"); },
         Status::Invalid},
        {"folder beside the signature",
         [](const QString& f) { QDir().mkpath(f + QStringLiteral("/.signature/lib")); }, Status::Invalid},
        {"manifest as a link",
         [](const QString& f) {
             const QString manifest = f + QStringLiteral("/.signature/manifest.json");
             // The link leads to the very bytes that were signed, now outside the folder. Reading
             // through it would find a matching manifest, so the row passes only if the link
             // itself is refused.
             QFile::rename(manifest, f + QStringLiteral("/../manifest.json"));
             QFile::link(f + QStringLiteral("/../manifest.json"), manifest);
         },
         Status::Invalid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new directory for each row keeps one row's damage from reaching the next.
        QTemporaryDir dir;
        const QString folder = makeAppFolder(dir.path());
        row.change(folder);
        const MVCodeSignature::Result r = MVCodeSignature::verify(folder, qv::test::testPublicKey());
        EXPECT_EQ(r.status, row.status) << qPrintable(r.reason);
        if (r.isValid()) {
            EXPECT_EQ(r.manifest.name, QStringLiteral("Quorvane"));
            EXPECT_EQ(r.manifest.version, QStringLiteral("2.2"));
            EXPECT_EQ(r.manifest.build, QStringLiteral("350"));
        }
    }
}

TEST(CodeSignature, AnotherKeyIsAnotherSigner)
{
    QTemporaryDir dir;
    qv::test::AppFolderSpec spec;
    spec.key = qv::test::otherSigningKey();
    const QString folder = makeAppFolder(dir.path(), spec);
    EXPECT_TRUE(MVCodeSignature::verify(folder, MVCodeSignature::publicKeyOfPrivateKey(spec.key)).isValid());
    // A signature by another key counts as Invalid, not Unsigned: Unsigned is for a folder whose
    // signature is gone.
    EXPECT_EQ(MVCodeSignature::verify(folder, qv::test::testPublicKey()).status, Status::Invalid);
    // A build that names no release key trusts nothing.
    EXPECT_EQ(MVCodeSignature::verify(folder, QByteArray()).status, Status::Invalid);
    EXPECT_EQ(MVCodeSignature::publicKeyOfPrivateKey(qv::test::testSigningKey()), qv::test::testPublicKey());
}

TEST(CodeSignature, OnlyAHigherSignedBuildReplacesTheInstalledOne)
{
    // The rows below use EXPECT, which does not leave the test, so a failed row still reaches the
    // line that restores this key.
    const QByteArray savedKey = MVCodeSignature::trustedPublicKey();
    MVCodeSignature::setTrustedPublicKey(qv::test::testPublicKey());
    QTemporaryDir dir;
    const QString installed = makeAppFolder(dir.path() + QStringLiteral("/opt"));
    qv::test::AppFolderSpec otherKey;
    otherKey.key = qv::test::otherSigningKey();
    const QString foreign = makeAppFolder(dir.path() + QStringLiteral("/foreign"), otherKey);
    qv::test::AppFolderSpec unsignedSpec;
    // An empty key makes makeAppFolder leave the folder unsigned.
    unsignedSpec.key.clear();
    const QString bare = makeAppFolder(dir.path() + QStringLiteral("/bare"), unsignedSpec);
    struct Row
    {
        const char* build;
        QString destination;
        bool allowed;
    };
    // Builds compare as numbers: "1000" is higher than the installed 350, though as text it would
    // sort below it. An equal build is refused like a lower one, and " 350b" does not pass as
    // higher.
    const Row rows[] = {
        {"351", installed, true},
        {"350", installed, false},
        {"349", installed, false},
        {" 350b", installed, false},
        {"1000", installed, true},
        {"1", dir.path() + QStringLiteral("/none/Quorvane"), true}, // nothing installed
        {"1", bare, false},                                         // unsigned: no genuine release
        {"1", foreign, false},                                      // signed by a key not trusted
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.build);
        SCOPED_TRACE(qPrintable(row.destination));
        QString reason;
        EXPECT_EQ(
            MVCodeSignature::isHigherThanInstalled(QString::fromLatin1(row.build), row.destination, &reason),
            row.allowed);
        // The reason is filled in exactly when the build is refused, so a caller can show it
        // without a second test.
        EXPECT_EQ(reason.isEmpty(), row.allowed) << qPrintable(reason);
    }
    MVCodeSignature::setTrustedPublicKey(savedKey);
}
