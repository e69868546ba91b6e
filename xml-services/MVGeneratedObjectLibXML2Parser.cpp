/*
 * Turns the events of the base class's file reader into calls on a record binder, which fills the
 * caller's record while the file is still being read. When the base parse fails, the parser's own
 * last error goes to the caller, or a general message naming the path if it kept none.
 */
#include "MVGeneratedObjectLibXML2Parser.h"

#include <QFileInfo>

bool MVGeneratedObjectLibXML2Parser::parseFileAtPath(const QString& path, MVGeneratedObject& rootObject, qv::Error* error)
{
    MVGeneratedObjectLibXML2Parser parser(rootObject);
    // The qualified name is needed because the static function of the same name hides the base
    // class's method.
    const bool ok = parser.MVAbstractLibXML2Parser::parseFileAtPath(path);
    if (!ok) {
        if (parser.lastError())
            qv::setError(error, parser.lastError());
        else
            qv::setError(error, qv::Error::withDescription(kMVLibXMLParserErrorDomain, 0,
                                                           QStringLiteral("%1: failed to parse").arg(path)));
    }
    return ok;
}

void MVGeneratedObjectLibXML2Parser::didStartElement(const QByteArray& name, const QList<QByteArray>& attributes)
{
    std::vector<const char*> atts;
    atts.reserve(size_t(attributes.size()) + 1);
    for (const QByteArray& a : attributes)
        atts.push_back(a.constData());
    // The binder reads names and values in pairs until it meets a null pointer. The strings still
    // belong to the attribute list, so the array is good for this call alone.
    atts.push_back(nullptr);
    m_binder.didStartElement(name.constData(), name.size(), atts.data());
}

void MVGeneratedObjectLibXML2Parser::didEndElement(const QByteArray&)
{
    m_binder.didEndElement();
}

void MVGeneratedObjectLibXML2Parser::foundCharacters(const QByteArray& text)
{
    m_binder.foundCharacters(text.constData(), text.size());
}

void MVGeneratedObjectLibXML2Parser::foundCDATA(const QByteArray& data)
{
    // Read in order with the text around it, like the answer parsers do.
    m_binder.foundCharacters(data.constData(), data.size());
}
