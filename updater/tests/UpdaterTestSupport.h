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

} // namespace qv::test
