// The look-ups the manager starts for the rest of the program: the
// GetCategoryInfo parent walk, FindProducts with the product page, and
// GetUserProfile for the excluded sellers.
#include "RZCOperationManager.h"

#include "RZCOperationManagerSupport.h"

#include <core/items/RZCProductStorage.h>

#include <MVKit/MVLog.h>
#include <MVKit/MVURLSession.h>
#include <platform/Clock.h>
#include <xml-services/MVESConnector.h>
#include <xml-services/schema/Shopping.h>

#include <QSet>
#include <QUrl>
#include <optional>

namespace {

// Both category look-ups send this selector, so an answer can hold child records beside the
// requested category. The parent walk therefore searches the answer by ID instead of taking its
// first record.
const QString kChildCategoriesSelector = QStringLiteral("ChildCategories");

// A product page is read for at most this long.
constexpr double kProductPageTimeout = 60;

// The first category record of the answer with exactly that ID text.
std::shared_ptr<ESCategoryType> categoryWithID(const ESGetCategoryInfoResponseType& response,
                                               const QString& categoryID)
{
    const auto array = response.categoryArray();
    if (!array || !array->categorys())
        return nullptr;
    // The list belongs to the answer's category array, which the local above holds on to while the
    // loop reads from it.
    const MVArrayPtr& categories = array->categorys();
    for (qsizetype i = 0; i < categories->count(); ++i) {
        auto category = categories->objectAt<ESCategoryType>(i);
        // The ID is compared as text, so "0123" would not match "123". Null entries are passed
        // over.
        if (category && category->categoryID() == categoryID)
            return category;
    }
    return nullptr;
}

// The page at the URL as UTF-8 text; none when it could not be read or the
// server answered with anything but success (an error page is no
// description).
std::optional<QString> readProductPage(const QString& url)
{
    const QUrl pageURL(url);
    // An empty or unparsable address ends here, before a request goes out.
    if (url.isEmpty() || !pageURL.isValid())
        return std::nullopt;
    qv::HttpRequest request(pageURL);
    request.timeoutInterval = kProductPageTimeout;
    const MVURLSessionResult result =
        MVURLSession::sendSynchronousRequest(request, nullptr, kProductPageTimeout, true);
    if (result.receivedError) {
        MVLog("Could not read the product page %@: %@", url, result.receivedError);
        return std::nullopt;
    }
    // A missing response counts as status 0 and so fails the range test below. With that test 200
    // and 204 pass, while 304 and 404 give no text.
    const int status = result.response ? result.response->statusCode : 0;
    if (status < 200 || status > 299) {
        MVLog("Could not read the product page %@: status %ld", url, qint64(status));
        return std::nullopt;
    }
    // Decoding does not fail: bytes that are not valid UTF-8 become replacement characters. An
    // empty body gives an empty string, which callers can tell apart from the "none" of a failed
    // read.
    return QString::fromUtf8(result.receivedData);
}

} // namespace

// The text identifies one walk by site and start category: site 77 and category 9800 give the
// context constant followed by "-77-9800". The parent walk uses it to find an earlier walk for the
// same pair.
QString RZCOperationManager::getCategoryInfoContext(qint64 siteID, qint64 categoryID)
{
    return QStringLiteral("%1-%2-%3").arg(kRZCGetCategoryInfoContext).arg(siteID).arg(categoryID);
}

// Queues one operation that asks for a category, then its parent, and so on upwards, saving each
// accepted answer before the next request. Returns null when there is no connector; an earlier
// walk for the same site and category has been cancelled by then all the same.
RZCShoppingAPIBlockOperationPtr
RZCOperationManager::addGetAllParentCategoriesInfoRequestForCategoryID(qint64 categoryID, qint64 siteID)
{
    const QString context = getCategoryInfoContext(siteID, categoryID);
    for (const qv::OperationPtr& queued : m_general.operations()) {
        // Operations of other types give null in the cast and are left alone. A walk that is
        // already running notices the cancellation before its next request, not in the middle of
        // one.
        const auto walk = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(queued);
        if (walk && walk->context() == context)
            walk->cancel();
    }
    const auto connector = defaultESConnector();
    if (!connector) {
        MVLog("GetCategoryInfo not queued: no Shopping connector");
        return nullptr;
    }
    connector->setSiteID(siteID);

    auto op = RZCShoppingAPIBlockOperation::operationWithESConnector(connector);
    op->setContext(context);
    op->setOperationBlock([this, categoryID](const RZCShoppingAPIBlockOperationPtr& self) {
        // The block reads the site back from its connector, so the request and the storage it
        // fills refer to the same site.
        const qint64 site = self->esConnector()->siteID();
        const RZCCategoryStoragePtr storage = categoryStorageForSite(site);
        if (!storage) {
            MVLog("No category storage for site %ld: category %ld not looked up", site, categoryID);
            return;
        }
        qint64 current = categoryID;
        // When the start category is already stored, the whole walk is skipped, including any
        // check of its ancestors.
        if (storage->hasInformationForCategoryID(current))
            return;
        // One request object serves the whole walk; its category ID is replaced on each round.
        auto request = ESGetCategoryInfoRequestType::getCategoryInfoRequestType();
        // A parent that names a category of this walk again ends it, so an
        // answer that loops cannot keep the walk going.
        QSet<qint64> visited;
        for (;;) {
            visited.insert(current);
            request->setCategoryID(QString::number(current));
            request->setIncludeSelector(kChildCategoriesSelector);
            // Checked on each round just before the blocking request, so a cancelled walk sends
            // nothing more. What earlier rounds saved stays in the storage.
            if (self->isCancelled())
                return;
            qv::Error transportError;
            const QByteArray data = self->esConnector()->sendRequest(
                *request, QStringLiteral("GetCategoryInfo"), &transportError);
            if (!self->validateReceivedXMLData(data, transportError))
                return;
            const auto response = ESGetCategoryInfoResponseType::requestWithXMLData(data);
            if (!response) {
                self->validateESResponse(nullptr, false); // the envelope of an unreadable answer
                return;
            }
            if (!validateShoppingAPIAckInResponse(response.get(), false))
                return;
            // Saved before the parent is looked at, so this level is kept even if the next request
            // fails or the walk is cancelled.
            storage->saveGetCategoriesInfoResponse(response, current, site);

            const auto category = categoryWithID(*response, request->categoryID());
            if (!category)
                return;
            const qint64 parent = RZCIntegerValue(category->categoryParentID());
            // Positive IDs and -1 are followed; 0 and other negative values end the walk. From
            // category 30 with parent 20, whose parent is -1, the requests go out for 30, 20 and
            // -1. A parent that is already stored ends the walk too, without asking for its own
            // ancestors.
            if (!(parent > 0 || parent == -1) || storage->hasInformationForCategoryID(parent))
                return;
            // This decides when the storage still reports nothing for a category the walk has
            // already asked for. With 5 naming 7 and 7 naming 5, the set holds 5 and 7 when 5
            // comes up again. A category naming itself is caught in its own round, as it was
            // inserted first.
            if (visited.contains(parent)) {
                MVLog("GetCategoryInfo (site %ld): category %ld names %ld as its parent again; walk ended",
                      site, current, parent);
                return;
            }
            current = parent;
        }
    });
    addOperation(op, RZCEbayCall::GetCategoryInfo);
    return op;
}

// Asks for a single category and does not climb to its parents. Unlike the parent walk it does not
// consult the storage first, so a stored category is requested again, and it cancels no earlier
// request for the same category.
RZCShoppingAPIBlockOperationPtr
RZCOperationManager::addGetCategoriesInfoRequestForCategoryID(qint64 categoryID, qint64 siteID)
{
    const auto connector = defaultESConnector();
    if (!connector) {
        MVLog("GetCategoryInfo not queued: no Shopping connector");
        return nullptr;
    }
    connector->setSiteID(siteID);
    auto op = RZCShoppingAPIBlockOperation::operationWithESConnector(connector);
    op->setContext(kRZCGetCategoryInfoRequestContext);
    op->setOperationBlock([this, categoryID](const RZCShoppingAPIBlockOperationPtr& self) {
        auto request = ESGetCategoryInfoRequestType::getCategoryInfoRequestType();
        request->setCategoryID(QString::number(categoryID));
        request->setIncludeSelector(kChildCategoriesSelector);
        qv::Error transportError;
        const QByteArray data =
            self->esConnector()->sendRequest(*request, QStringLiteral("GetCategoryInfo"), &transportError);
        if (!self->validateReceivedXMLData(data, transportError))
            return;
        const auto response = ESGetCategoryInfoResponseType::requestWithXMLData(data);
        if (!validateShoppingAPIAckInResponse(response.get(), false))
            return;
        const qint64 site = self->esConnector()->siteID();
        // Without a storage for the site the answer is dropped.
        if (const RZCCategoryStoragePtr storage = categoryStorageForSite(site))
            storage->saveGetCategoriesInfoResponse(response, categoryID, site);
    });
    addOperation(op, RZCEbayCall::GetCategoryInfo);
    return op;
}

// Queues a FindProducts call whose first product leads to a page that is stored as the
// description. Null does not have to mean failure: it is returned for an empty product ID, for a
// look-up that is still pending and for a missing connector.
RZCShoppingAPIBlockOperationPtr
RZCOperationManager::addFindProductsOperationForProductID(const QString& productID, qint64 siteID)
{
    if (productID.isEmpty())
        return nullptr;
    // One look-up per product and site at a time: asking again while one is
    // waiting or running would only fetch the same page again.
    const QString key = RZCProductStorage::keyForProductID(productID, siteID);
    {
        std::lock_guard lock(m_mutex);
        if (m_pendingProductKeys.contains(key))
            return nullptr;
    }
    const auto connector = defaultESConnector();
    if (!connector) {
        MVLog("FindProducts not queued: no Shopping connector");
        return nullptr;
    }
    connector->setSiteID(siteID);

    auto op = RZCShoppingAPIBlockOperation::operationWithESConnector(connector);
    op->setContext(kRZCFindProductsRequestContext);
    op->setOperationBlock([productID](const RZCShoppingAPIBlockOperationPtr& self) {
        auto request = ESFindProductsRequestType::findProductsRequestType();
        auto reference = ESProductIDType::productIDType();
        reference->setContents(productID);
        reference->setType(QStringLiteral("Reference"));
        request->setProductID(reference);
        // One entry is enough, because only the first product of the answer is read below.
        request->setMaxEntries(1);
        // No transport error is collected here; a failed transfer shows up as an answer that does
        // not pass the check below.
        const QByteArray data =
            self->esConnector()->sendRequest(*request, QStringLiteral("FindProducts"), nullptr);
        const auto response = ESFindProductsResponseType::requestWithXMLData(data);
        const qint64 site = self->esConnector()->siteID();
        if (!validateShoppingAPIAckInResponse(response.get(), false)) {
            // The response can be null at this point, so its error message is read only if there
            // is one.
            MVLog("Got error in FindProducts (site %ld): %@", site,
                  response ? response->firstErrorMessage() : QStringLiteral(""));
            return;
        }
        const MVArrayPtr& products = response->products();
        if (!products || products->isEmpty())
            return;
        const auto product = products->objectAt<ESCatalogProductType>(0);
        if (!product)
            return;
        // This tests whether a page was read, not whether it has text. After a failed read the
        // description is not touched, while an empty page with a success status is stored as empty
        // text.
        if (const auto page = readProductPage(product->detailsURL()))
            RZCProductStorage::sharedRZCProductStorage()->setDescription(*page, productID, site);
    });
    {
        // The key is entered only after the connector was found. Entered earlier, it would stay
        // behind on the null return above and block later look-ups of this product.
        std::lock_guard lock(m_mutex);
        m_pendingProductKeys.insert(key);
    }
    // Also called for an operation cancelled before it ran.
    op->addFinishedObserver([this, key](qv::Operation&) {
        std::lock_guard lock(m_mutex);
        // Without this removal the product could not be looked up again on this site. The observer
        // is attached before the operation is queued, so a quick finish cannot be missed.
        m_pendingProductKeys.remove(key);
    });
    addOperation(op, RZCEbayCall::FindProducts);
    return op;
}

// Sends one request per user ID, in list order, within one operation and hands the completion the
// IDs to keep. If A is accepted, B is refused by eBay and C gets no answer, the completion
// receives A and C.
RZCShoppingAPIBlockOperationPtr
RZCOperationManager::addGetUserProfileForUserIDs(const QStringList& userIDs, UserProfileCompletion completion)
{
    const auto connector = defaultESConnector();
    if (!connector) {
        MVLog("GetUserProfile not queued: no Shopping connector");
        return nullptr;
    }
    auto op = RZCShoppingAPIBlockOperation::operationWithESConnector(connector);
    op->setContext(kRZCGetUserProfileRequestContext);
    // Filled by the block; read by the completion, which runs after it.
    auto kept = std::make_shared<QStringList>();
    // Both blocks share ownership of the list, so it outlives this method. An empty completion is
    // allowed.
    op->setMainThreadCompletionBlock([kept, completion = std::move(completion)](const MVNSOperationPtr&) {
        if (completion)
            completion(*kept);
    });
    op->setOperationBlock([userIDs, kept](const RZCShoppingAPIBlockOperationPtr& self) {
        auto request = ESGetUserProfileRequestType::getUserProfileRequestType();
        for (const QString& userID : userIDs) {
            request->setUserID(userID);
            qv::Error transportError;
            const QByteArray data =
                self->esConnector()->sendRequest(*request, QStringLiteral("GetUserProfile"), &transportError);
            const auto response = ESGetUserProfileResponseType::requestWithXMLData(data);
            if (validateShoppingAPIAckInResponse(response.get(), false)) {
                kept->append(userID);
            } else if (response && !response->ack().isEmpty()) {
                // This is the only branch that drops an ID: eBay answered with an ack, and the ack
                // was not accepted.
                MVLog("GetUserProfile failed for user %@", userID);
            } else {
                // No answer from eBay says nothing about the user: keep it.
                kept->append(userID);
                MVLog("GetUserProfile got no answer for user %@ (%@); kept", userID,
                      transportError ? transportError.description() : QStringLiteral("unreadable answer"));
            }
        }
    });
    // The caller gets the operation back before it is queued, as the timer adds it only after the
    // delay. Until then the timer's block holds a reference to it.
    qv::Timer::singleShot(0.1, nullptr, [this, op] { addOperation(op, RZCEbayCall::GetUserProfile); });
    return op;
}
