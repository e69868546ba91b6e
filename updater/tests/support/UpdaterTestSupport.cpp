#include "UpdaterTestSupport.h"

#include <updater/fileops/MVCodeSignature.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace qv::test {

AlertRecorder::AlertRecorder()
{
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
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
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
    QFile::link(QStringLiteral("notes.txt"), folder + QStringLiteral("/share/readme"));
    QString error;
    if (ok && !spec.key.isEmpty())
        ok = MVCodeSignature::sign(folder, spec.key, QStringLiteral("Quorvane"), spec.version, spec.build,
                                   &error);
    EXPECT_TRUE(ok) << qPrintable(error);
    return folder;
}

} // namespace qv::test
