#include "RZCProductStorage.h"

#include <MVKit/MVXMLParserInit.h>
#include <platform/SharedInstance.h>
#include <core/operations/RZCOperationManager.h>

#include <MVKit/MVNotificationCenterExtensions.h>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <QRegularExpression>

#include <climits>
#include <initializer_list>

namespace {

bool hasName(const xmlNode* node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrcasecmp(node->name, BAD_CAST name) == 0;
}

// The first element at html/body/table/tr/td, in document order.
xmlNode* firstProductCell(xmlDoc* doc)
{
    const char* path[] = {"html", "body", "table", "tr", "td"};
    // Depth-first over the path, children in order.
    struct Finder
    {
        const char* const* path;
        xmlNode* find(xmlNode* parent, int depth) const
        {
            for (xmlNode* child = parent->children; child; child = child->next) {
                if (!hasName(child, path[depth]))
                    continue;
                if (depth == 4)
                    return child;
                if (xmlNode* found = find(child, depth + 1))
                    return found;
            }
            return nullptr;
        }
    };
    return Finder{path}.find(reinterpret_cast<xmlNode*>(doc), 0);
}

// A name that reads back as this element's: it starts with an ASCII letter
// (else an HTML reader takes it for text) and has no prefix and no colon
// (the parser splits "a:b" into a prefix it does not write out and a name).
bool hasTagName(const xmlNode* node)
{
    const xmlChar first = node->name ? node->name[0] : 0;
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    return letter && !node->ns && !xmlStrchr(node->name, ':');
}

// A URL that would run script when followed.
bool isScriptURL(const xmlChar* value)
{
    if (!value)
        return false;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
    text.remove(QRegularExpression(QStringLiteral("[\\x00-\\x20]")));
    return text.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("vbscript:"), Qt::CaseInsensitive);
}

// Removes what would run as script from the element and its descendants:
// script elements, event-handler attributes and script links. Style
// elements go too: their text is raw, so it comes out as a CDATA section,
// which an HTML reader does not know; a "</style" inside it (the HTML
// parser keeps "</st\x03yle>" and the like as text and drops the odd
// character) would end the style early there and let what follows be read
// as markup.
void removeScripts(xmlNode* element)
{
    for (xmlAttr* attribute = element->properties; attribute;) {
        xmlAttr* next = attribute->next;
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(attribute->name));
        bool drop = name.startsWith(QLatin1String("on"), Qt::CaseInsensitive);
        if (!drop) {
            xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attribute));
            drop = isScriptURL(value);
            xmlFree(value);
        }
        if (drop)
            xmlRemoveProp(attribute);
        attribute = next;
    }
    for (xmlNode* child = element->children; child;) {
        xmlNode* next = child->next;
        // An element whose name would not read back (the HTML parser takes
        // "<st::x>" for an element ":x", an HTML reader for text, after
        // which what it held would nest otherwise) goes with its content.
        if (hasName(child, "script") || hasName(child, "style") || child->type == XML_CDATA_SECTION_NODE ||
            (child->type == XML_ELEMENT_NODE && !hasTagName(child))) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            removeScripts(child);
        }
        child = next;
    }
}

QString xmlText(xmlNode* node)
{
    xmlBuffer* buffer = xmlBufferCreate();
    if (!buffer)
        return QStringLiteral("");
    QString text = QStringLiteral("");
    if (xmlSaveCtxt* save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_XHTML | XML_SAVE_NO_DECL)) {
        const long written = xmlSaveTree(save, node);
        xmlSaveClose(save);
        if (written >= 0)
            text = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                     xmlBufferLength(buffer));
    }
    xmlBufferFree(buffer);
    return text;
}

} // namespace

namespace {
qv::SharedInstance<RZCProductStorage>& sharedRZCProductStorageInstance()
{
    // Never destroyed: operation threads may still store into it while the
    // program exits.
    static auto* const shared = new qv::SharedInstance<RZCProductStorage>();
    return *shared;
}
} // namespace

RZCProductStoragePtr RZCProductStorage::sharedRZCProductStorage()
{
    return sharedRZCProductStorageInstance().get();
}

void RZCProductStorage::forgetSharedInstance()
{
    sharedRZCProductStorageInstance().forget();
}

QString RZCProductStorage::keyForProductID(const QString& productID, qint64 siteID)
{
    return QStringLiteral("%1-%2").arg(siteID).arg(productID);
}

QString RZCProductStorage::descriptionForProductWithID(const QString& productID, qint64 siteID) const
{
    const QString key = keyForProductID(productID, siteID);
    std::lock_guard lock(m_mutex);
    const auto found = m_productDescriptions.constFind(key);
    return found == m_productDescriptions.constEnd() ? QString() : *found;
}

bool RZCProductStorage::hasDescriptionForProductWithID(const QString& productID, qint64 siteID) const
{
    const QString key = keyForProductID(productID, siteID);
    std::lock_guard lock(m_mutex);
    return m_productDescriptions.contains(key);
}

void RZCProductStorage::downloadDescriptionForProductWithID(const QString& productID, qint64 siteID)
{
    if (hasDescriptionForProductWithID(productID, siteID))
        return;
    RZCOperationManager::sharedRZCOperationManager()->addFindProductsOperationForProductID(productID, siteID);
}

void RZCProductStorage::setDescription(const QString& pageText, const QString& productID, qint64 siteID)
{
    const QString description = innerDescriptionFromEBayDescription(pageText);
    if (productID.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_productDescriptions.insert(keyForProductID(productID, siteID), description);
    }
    postNotificationNameToMainThread(kRZCProductStorageDidChange,
                                     std::make_shared<RZCProductIDObject>(productID), {}, false);
}

namespace {

QString cleanedCell(const QString& pageText)
{
    const QByteArray page = pageText.toUtf8();
    if (page.isEmpty() || page.size() > INT_MAX)
        return QStringLiteral("");
    MVInitXMLParser();
    // No network, no entity substitution, no DTD loading: the page comes
    // from outside.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    htmlDocPtr doc = htmlReadMemory(page.constData(), int(page.size()), nullptr, "UTF-8", options);
    if (!doc)
        return QStringLiteral("");
    QString description = QStringLiteral("");
    if (xmlNode* cell = firstProductCell(doc)) {
        removeScripts(cell);
        description = xmlText(cell);
    }
    xmlFreeDoc(doc);
    return description;
}

} // namespace

QString RZCProductStorage::innerDescriptionFromEBayDescription(const QString& pageText)
{
    // What was kept must read back as itself. The parser's recovery can
    // build trees its own reading of them would not (a row inside a cell),
    // so the cell is cleaned again as a page of its own until it stays as
    // it is; one that does not settle is no description.
    QString description = cleanedCell(pageText);
    for (int round = 0; round < 3 && !description.isEmpty(); ++round) {
        const QString again = cleanedCell(QStringLiteral("<table><tr>") + description + QStringLiteral("</tr></table>"));
        if (again == description)
            return description;
        description = again;
    }
    return QStringLiteral("");
}

QHash<QString, QString> RZCProductStorage::productDescriptions() const
{
    std::lock_guard lock(m_mutex);
    return m_productDescriptions;
}

void RZCProductStorage::setProductDescriptions(const QHash<QString, QString>& descriptions)
{
    std::lock_guard lock(m_mutex);
    m_productDescriptions = descriptions;
}
