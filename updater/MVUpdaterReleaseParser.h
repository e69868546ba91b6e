#pragma once

#include "MVUpdaterRelease.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Reads one release feed. Event-driven over libxml2's SAX2 interface; no
// network access; a document type or entity declaration ends the parse. A
// malformed document ends the parse early and keeps the releases read so far.
// One parser per document, used by one thread.
class MVUpdaterReleaseParser
{
public:
    explicit MVUpdaterReleaseParser(QByteArray releaseData);

    void parse();
    QList<MVUpdaterReleasePtr> parsedReleases() const { return m_releases; }
    MVUpdaterReleasePtr lastRelease() const { return m_releases.isEmpty() ? nullptr : m_releases.last(); }

    static MVOperatingSystemVersion systemVersionFromString(const QString& text)
    {
        return ::systemVersionFromString(text);
    }

    // The parser's callbacks.
    void didStartElement(const QString& name);
    void foundCharacters(const QString& text);
    void foundCDATA(const QByteArray& block);
    void didEndElement(const QString& name);
    // Ends the parse where it stands.
    void stop();

private:
    void postParseReleases();

    QByteArray m_releaseData;
    QString m_currentElement;
    QString m_currentCharacters;
    QList<MVUpdaterReleasePtr> m_releases;
    QString m_applicationName;
    bool m_insideReleases = false;
    void* m_context = nullptr;
};
