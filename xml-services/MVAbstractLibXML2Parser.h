#pragma once

#include <platform/Error.h>

#include <QByteArray>
#include <QString>
#include <QVariantMap>

// A file parser on libxml2's text reader. Subclasses answer the node callbacks.
class MVAbstractLibXML2Parser
{
public:
    virtual ~MVAbstractLibXML2Parser();

    static void xmlInitParser();

    // Reads the file node by node; false when it cannot be opened or read to its end.
    bool parseFileAtPath(const QString& path);

    virtual void didStartElement(const QByteArray& name, const QList<QByteArray>& attributes);
    virtual void didEndElement(const QByteArray& name);
    virtual void foundCharacters(const QByteArray& text);
    virtual void foundCDATA(const QByteArray& data);
    virtual void parseErrorOccurred(const qv::Error& error);

    bool errorOccurred() const { return m_errorOccurred; }
    const qv::Error& lastError() const { return m_lastError; }

private:
    bool m_errorOccurred = false;
    qv::Error m_lastError;
};
