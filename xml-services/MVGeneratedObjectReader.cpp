// The reader entry points of the record base.
#include "MVGeneratedObject.h"

#include "MVGeneratedObjectLibXML2Parser.h"
#include "MVGeneratedObjectXMLParser.h"

bool MVGeneratedObject::initWithXMLRequest(const QString& text, qv::Error* error)
{
    return initWithXMLRequestData(text.toUtf8(), error);
}

bool MVGeneratedObject::initWithXMLRequestData(const QByteArray& data, qv::Error* error)
{
    return MVGeneratedObjectXMLParser::parseData(data, *this, error);
}

bool MVGeneratedObject::initWithSOAPRequestData(const QByteArray& data, qv::Error* error)
{
    return MVGeneratedObjectSOAPParser::parseData(data, *this, error);
}

bool MVGeneratedObject::initWithFileAtPath(const QString& path, qv::Error* error)
{
    return MVGeneratedObjectLibXML2Parser::parseFileAtPath(path, *this, error);
}

MVGeneratedObjectPtr MVGeneratedObject::requestWithXMLData(const MVClassInfo& cls, const QByteArray& data, qv::Error* error)
{
    MVGeneratedObjectPtr r = cls.create();
    if (!r->initWithXMLRequestData(data, error))
        return nullptr;
    return r;
}

MVGeneratedObjectPtr MVGeneratedObject::requestWithSOAPData(const MVClassInfo& cls, const QByteArray& data, qv::Error* error)
{
    MVGeneratedObjectPtr r = cls.create();
    if (!r->initWithSOAPRequestData(data, error))
        return nullptr;
    return r;
}
