/*
 * Joins the event callbacks of the libxml2 base parser to a record binder, with a static entry
 * point that builds a parser for one file and one record.
 */
#pragma once

#include "MVAbstractLibXML2Parser.h"
#include "MVGeneratedObjectXMLParser.h"

// Fills a record from an XML file through libxml2's text reader.
class MVGeneratedObjectLibXML2Parser : public MVAbstractLibXML2Parser
{
public:
    static bool parseFileAtPath(const QString& path, MVGeneratedObject& rootObject, qv::Error* error = nullptr);

    explicit MVGeneratedObjectLibXML2Parser(MVGeneratedObject& rootObject) : m_binder(rootObject) {}

    void didStartElement(const QByteArray& name, const QList<QByteArray>& attributes) override;
    void didEndElement(const QByteArray& name) override;
    void foundCharacters(const QByteArray& text) override;
    void foundCDATA(const QByteArray& data) override;

private:
    // Writes straight into the record given to the constructor, so that record must outlive the
    // parser.
    MVRecordBinder m_binder;
};
