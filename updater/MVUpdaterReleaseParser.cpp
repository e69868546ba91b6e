/*
 * Turns the XML of a release feed into a list of MVUpdaterRelease objects. parse() hands the whole
 * document to libxml2, whose C callbacks forward each event to the parser object passed as their
 * context. Text gathers in m_currentCharacters between tags; when a tag closes, didEndElement
 * stores it in the newest release, while CDATA goes straight into that release. Titles are
 * generated last, once the fields are filled.
 */
#include "MVUpdaterReleaseParser.h"

#include <MVKit/MVXMLParserInit.h>
#include <QDate>
#include <QLocale>

#include <cstring>
#include <libxml/parser.h>

namespace {

MVUpdaterReleaseParser* self(void* ctx)
{
    return static_cast<MVUpdaterReleaseParser*>(ctx);
}

// Element names arrive NUL-terminated and use the default of -1. Character data has no terminator
// and must pass its length.
QString text(const xmlChar* s, int len = -1)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(s), len);
}

void startElement(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                  int, int, const xmlChar**)
{
    self(ctx)->didStartElement(text(localname));
}

void endElement(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*)
{
    self(ctx)->didEndElement(text(localname));
}

void characters(void* ctx, const xmlChar* ch, int len)
{
    self(ctx)->foundCharacters(text(ch, len));
}

void cdataBlock(void* ctx, const xmlChar* value, int len)
{
    self(ctx)->foundCDATA(QByteArray(reinterpret_cast<const char*>(value), len));
}

// A feed declares nothing: a document type ends the parse where it stands.
void internalSubset(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
{
    self(ctx)->stop();
}

void entityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    self(ctx)->stop();
}

// Answers the predefined XML entities such as amp and lt, and null for other names, so no entity
// text can come from the feed itself.
xmlEntityPtr getEntity(void*, const xmlChar* name)
{
    return xmlGetPredefinedEntity(name);
}

// Errors end the parse; nothing is reported beyond what was read.
void silence(void*, const char*, ...) {}
void silenceStructured(void*, xmlErrorPtr) {}

QDateTime releaseDate(const QString& s)
{
    // "yyyy-MM-dd" in the POSIX locale, midnight in the system's time zone.
    static const QLocale posix = QLocale::c();
    const QDate d = posix.toDate(s, QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return {};
    return QDateTime(d, QTime(0, 0), Qt::LocalTime);
}

} // namespace

MVUpdaterReleaseParser::MVUpdaterReleaseParser(QByteArray releaseData) : m_releaseData(std::move(releaseData))
{
}

void MVUpdaterReleaseParser::parse()
{
    // Only the element, text and CDATA events: without entity or DTD handlers
    // nothing is declared, expanded or loaded.
    xmlSAXHandler sax;
    // Handlers left null drop their events. The magic value below is required too: without it
    // libxml2 takes the table for SAX1 and ignores the two namespace-aware element handlers.
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = startElement;
    sax.endElementNs = endElement;
    sax.characters = characters;
    sax.cdataBlock = cdataBlock;
    sax.internalSubset = internalSubset;
    sax.entityDecl = entityDecl;
    sax.getEntity = getEntity;
    sax.warning = silence;
    sax.error = silence;
    sax.fatalError = silence;
    sax.serror = silenceStructured;

    // The callbacks get this parser, never the context, so libxml2 adds no
    // handlers of its own.
    MVInitXMLParser();
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
    if (!ctxt)
        return;
    // stop() works through m_context, so it is set before parsing begins and cleared before the
    // context is freed.
    m_context = ctxt;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    // The whole document goes in as one final chunk, the last argument being the terminate flag;
    // the length is capped because libxml2 takes an int.
    xmlParseChunk(ctxt, m_releaseData.constData(), int(qMin<qsizetype>(m_releaseData.size(), INT_MAX)), 1);
    m_context = nullptr;
    xmlFreeParserCtxt(ctxt);
    postParseReleases();
}

void MVUpdaterReleaseParser::stop()
{
    if (m_context)
        xmlStopParser(static_cast<xmlParserCtxtPtr>(m_context));
}

// Runs after a stopped or malformed parse too, so the releases kept from it also get titles.
void MVUpdaterReleaseParser::postParseReleases()
{
    for (const MVUpdaterReleasePtr& r : std::as_const(m_releases))
        r->generateTitle();
}

void MVUpdaterReleaseParser::didStartElement(const QString& name)
{
    if (name == QLatin1String("Releases")) {
        m_insideReleases = true;
    } else if (name == QLatin1String("Release")) {
        auto r = std::make_shared<MVUpdaterRelease>();
        // Copied at creation, so AppName has to precede a Release in the feed to reach it.
        r->applicationName = m_applicationName;
        m_releases.append(r);
    }
    m_currentElement = name;
    m_currentCharacters.clear();
}

// Appends, because libxml2 may deliver one element's text in several pieces, for instance around
// an entity.
void MVUpdaterReleaseParser::foundCharacters(const QString& s)
{
    m_currentCharacters += s;
}

// Needs a release to write to, so a block before the first Release is dropped. A later block for
// the same field replaces the earlier one.
void MVUpdaterReleaseParser::foundCDATA(const QByteArray& block)
{
    const MVUpdaterReleasePtr r = lastRelease();
    if (!r)
        return;
    if (m_currentElement == QLatin1String("Changes"))
        r->releaseNotes = block;
    else if (m_currentElement == QLatin1String("UpdateConditions"))
        r->updateConditions = block;
}

// A Version element holding 2.1 clears the text on opening, collects 2.1, and here sets
// versionString of the last release. Outside Releases the same element is ignored.
void MVUpdaterReleaseParser::didEndElement(const QString& name)
{
    if (name == QLatin1String("AppName")) {
        m_applicationName = m_currentCharacters;
    } else if (name == QLatin1String("Releases")) {
        m_insideReleases = false;
    } else if (m_insideReleases) {
        if (const MVUpdaterReleasePtr r = lastRelease()) {
            const QString& t = m_currentCharacters;
            if (name == QLatin1String("Version"))
                r->versionString = t;
            else if (name == QLatin1String("BundleVersion"))
                r->bundleVersion = t;
            else if (name == QLatin1String("Date"))
                r->date = releaseDate(t);
            else if (name == QLatin1String("DownloadLink")) {
                const QUrl u(t, QUrl::StrictMode);
                // Only absolute links are kept: a bare file name such as app.tar.gz is relative
                // and leaves fileURL empty.
                r->fileURL = u.isValid() && !u.isRelative() ? u : QUrl();
            } else if (name == QLatin1String("IsBeta"))
                r->isBeta = t == QLatin1String("YES");
            else if (name == QLatin1String("ShowOnWebsite"))
                r->showOnWebsite = t == QLatin1String("YES");
            else if (name == QLatin1String("MinSystemVersion"))
                r->minSystemVersion = systemVersionFromString(t);
        }
    }
    m_currentCharacters.clear();
}
