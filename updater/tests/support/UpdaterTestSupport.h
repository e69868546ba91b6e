#pragma once

#include <MVKit/MVAlertPanel.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>

namespace qv::test {

// Answers every alert panel without showing it and keeps what it was asked.
class AlertRecorder
{
public:
    AlertRecorder();
    ~AlertRecorder();
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    // The next answers, in order; afterwards the first button.
    void answer(qint64 response) { m_answers.push_back(response); }

    QList<MVAlertPanelContent> panels;
    QStringList titles() const;

private:
    std::deque<qint64> m_answers;
    MVAlertPanelRunner m_previous;
};

// gzip-compressed data (RFC 1952).
QByteArray gzip(const QByteArray& data);

struct FeedRelease
{
    FeedRelease(QString v, QString b, QString minSys = {}, bool isBeta = false,
                QString url = QStringLiteral("https://downloads.example/Quorvane.zip"),
                QString changes = QStringLiteral("<p>Better.</p>"))
        : version(std::move(v)), build(std::move(b)), minSystem(std::move(minSys)), beta(isBeta),
          link(std::move(url)), notes(std::move(changes))
    {
    }
    QString version;
    QString build;
    QString minSystem;
    bool beta;
    QString link;
    QString notes;
};

// A feed document with these releases.
QByteArray feed(const QList<FeedRelease>& releases, const QString& appName = QStringLiteral("Quorvane"));

// WebEngine refuses its sandbox as root; only then is it turned off.
void allowWebEngineAsRoot();

// Where GUI tests leave screenshots for a reviewer.
QString artifactPath(const QString& name);

// The committed test keys (PEM) and the test public key (raw).
QByteArray testSigningKey();
QByteArray otherSigningKey();
QByteArray testPublicKey();

// Writes a file (and its folders) with that content and mode.
bool writeFile(const QString& path, const QByteArray& content, int mode = 0644);

// An application folder <parent>/<name> with bin/quorvane (a script, or a
// copy of program), the service and helper programs when given, signed with
// key unless key is empty. Returns the folder.
struct AppFolderSpec
{
    QString name = QStringLiteral("Quorvane");
    QString version = QStringLiteral("2.2");
    QString build = QStringLiteral("350");
    QString program; // copied as bin/quorvane; empty: a small script
    QString service; // copied as bin/quorvane-installer-service
    QString helper;  // copied as libexec/quorvane-update-helper
    QByteArray key = testSigningKey();
};
QString makeAppFolder(const QString& parent, const AppFolderSpec& spec = {});

// One entry of an archive written for a test.
struct ArchiveEntry
{
    QString path;
    QByteArray content;
    enum class Kind
    {
        File,
        Folder,
        Link
    } kind = Kind::File;
    QString linkTarget;
    int mode = 0644;
};
// Writes a "zip", "tar.xz" or "iso" archive.
bool writeArchive(const QString& path, const QString& format, const QList<ArchiveEntry>& entries);
// The entries of an application folder as an archive holds them.
QList<ArchiveEntry> appFolderEntries(const QString& folder,
                                     const QString& prefix = QStringLiteral("Quorvane"));

} // namespace qv::test
