/*
 * Walks an XML file with libxml2's pull reader and turns its nodes into start, end, text and CDATA
 * calls on a subclass, in document order. Errors from libxml2 arrive through readerError and end
 * in parseErrorOccurred, which a subclass may also call from its own callbacks. Both routes set
 * the same flag, which the read loop tests after each node to stop early. The flag and the kept
 * error are cleared when a new file has been opened, so they must be read before the next parse.
 */
#include "MVAbstractLibXML2Parser.h"

#include "MVGeneratedObjectXMLParser.h"

#include <MVKit/MVXMLParserInit.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>

#include <QFile>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cstdio>

MVAbstractLibXML2Parser::~MVAbstractLibXML2Parser() = default;

void MVAbstractLibXML2Parser::xmlInitParser()
{
    MVInitXMLParser();
}

// The four node callbacks have no usable default: a subclass has to override each of them, even
// for nodes it wants to ignore.
void MVAbstractLibXML2Parser::didStartElement(const QByteArray&, const QList<QByteArray>&)
{
    qv::raiseAssertion(QStringLiteral("Must be implemented in subclass"));
}

void MVAbstractLibXML2Parser::didEndElement(const QByteArray&)
{
    qv::raiseAssertion(QStringLiteral("Must be implemented in subclass"));
}

void MVAbstractLibXML2Parser::foundCharacters(const QByteArray&)
{
    qv::raiseAssertion(QStringLiteral("Must be implemented in subclass"));
}

void MVAbstractLibXML2Parser::foundCDATA(const QByteArray&)
{
    qv::raiseAssertion(QStringLiteral("Must be implemented in subclass"));
}

void MVAbstractLibXML2Parser::parseErrorOccurred(const qv::Error& error)
{
    MVLog("parser found error: %@", error);
    m_errorOccurred = true;
    // The first error is kept, since later ones are often only its consequences. An override has
    // to call this version, or the loop will not see the flag.
    if (!m_lastError)
        m_lastError = error;
}

namespace {

// The structured handler carries the line of the fault itself; the
// reader's locator answers the line of the current node.
void readerError(void* arg, xmlErrorPtr error)
{
    // Warnings rank below XML_ERR_ERROR and are dropped here, so they do not end the parse.
    if (!error || error->level < XML_ERR_ERROR)
        return;
    QString text = QString::fromUtf8(error->message ? error->message : "");
    // libxml2 ends its messages with a line feed; it is removed so that the line number stays on
    // the same line.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    text += QStringLiteral(" (line %1)").arg(error->line);
    static_cast<MVAbstractLibXML2Parser*>(arg)->parseErrorOccurred(
        qv::Error::withDescription(kMVLibXMLParserErrorDomain, 0, text));
}

} // namespace

bool MVAbstractLibXML2Parser::parseFileAtPath(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    // No network, no DTD loading, no entity substitution.
    MVInitXMLParser();
    xmlTextReaderPtr reader = xmlReaderForFile(file.constData(), nullptr, XML_PARSE_NONET);
    if (!reader)
        return false;
    m_errorOccurred = false;
    m_lastError = qv::Error();
    xmlTextReaderSetStructuredErrorHandler(reader, readerError, this);
    int ret = 0;
    // The reader answers 1 for a node, 0 at the end of the document and a negative value on
    // failure, so ret still tells the last two apart after the loop.
    while ((ret = xmlTextReaderRead(reader)) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const auto name = reinterpret_cast<const char*>(xmlTextReaderConstName(reader));
        const auto value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
        switch (type) {
        case XML_READER_TYPE_ELEMENT: {
            const QByteArray elementName(name ? name : "");
            // Asked before the attribute walk, because on an attribute node the reader would
            // answer that it is not an empty element.
            const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
            // A flat list of names and values in turn: id="5" lang="en" becomes id, 5, lang, en.
            QList<QByteArray> attributes;
            if (xmlTextReaderHasAttributes(reader) == 1) {
                while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
                    attributes.append(QByteArray(reinterpret_cast<const char*>(xmlTextReaderConstName(reader))));
                    const auto v = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
                    attributes.append(QByteArray(v ? v : ""));
                }
                xmlTextReaderMoveToElement(reader);
            }
            didStartElement(elementName, attributes);
            // The reader reports no end node for an element written as <Item/>, so the end call is
            // made here to keep starts and ends paired.
            if (empty)
                didEndElement(elementName);
            break;
        }
        case XML_READER_TYPE_TEXT:
            foundCharacters(QByteArray(value ? value : ""));
            break;
        case XML_READER_TYPE_CDATA:
            foundCDATA(QByteArray(value ? value : ""));
            break;
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            break;
        case XML_READER_TYPE_END_ELEMENT:
            didEndElement(QByteArray(name ? name : ""));
            break;
        // Comments, processing instructions and other node types are printed and skipped; they do
        // not fail the parse.
        default:
            std::printf("Unknown: %d %d %s %d: %s\n", xmlTextReaderDepth(reader), type, name ? name : "",
                        xmlTextReaderIsEmptyElement(reader), value ? value : "");
            break;
        }
        if (m_errorOccurred) {
            std::printf("%s: failed to parse\n", file.constData());
            xmlFreeTextReader(reader);
            return false;
        }
    }
    xmlFreeTextReader(reader);
    // An error raised during the last read ends the loop before the test inside it can run, so the
    // flag is tested again.
    if (ret != 0 || m_errorOccurred) {
        std::printf("%s: failed to parse\n", file.constData());
        return false;
    }
    return true;
}
