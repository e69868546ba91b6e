/*
 * Fills a category popup with the path from the root to the current category, selects the end of
 * that path and lists its subcategories one level deeper. A new category, new histograms or a
 * changed category storage leads to updatePopup, which rebuilds the menu from the stored path and
 * counts. The last search request supplies the site for storage lookups, so it has to be set
 * before the category whose path depends on it.
 */
#include "RZCCategoryPopupController.h"

#include "RZCSearchRequest.h"

#include <MVKit/MVLocalization.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <xml-services/schema/Finding.h>
#include <xml-services/schema/Shopping.h>

#include <algorithm>

RZCCategoryPopupController::RZCCategoryPopupController() = default;
RZCCategoryPopupController::~RZCCategoryPopupController() = default;

void RZCCategoryPopupController::awakeFromNib()
{
    QV_ASSERT_MAIN_THREAD();
    m_storageChanged = qv::NotificationCenter::defaultCenter().observe(
        kRZCCategoryStorageChangedNotification, nullptr, [this](const qv::Notification&) { updatePopup(); });
    // Leaves the menu empty even if a category was set earlier; the next updatePopup shows it.
    if (m_popupButton) {
        m_popupButton->removeAllItems();
        m_popupButton->setEnabled(false);
    }
}

void RZCCategoryPopupController::setLastSearchRequest(const std::shared_ptr<RZCSearchRequest>& searchRequest)
{
    // Does not rebuild the menu; the new site takes effect at the next lookup.
    m_lastSearchRequest = searchRequest;
}

qint64 RZCCategoryPopupController::siteID() const
{
    return m_lastSearchRequest ? m_lastSearchRequest->siteID() : 0;
}

ESCategoryTypePtr RZCCategoryPopupController::rootCategory()
{
    // Built once and shared by all callers, so the name keeps the language of the first call, and
    // a change to the record would show everywhere.
    static const ESCategoryTypePtr root = [] {
        auto record = ESCategoryType::categoryType();
        record->setCategoryID(QString::number(kRZCRootCategoryID));
        record->setCategoryName(MVLocalizedString(QStringLiteral("All Categories")));
        return record;
    }();
    return root;
}

// Without a category, or for the root's own ID, the path is the root alone. An empty optional
// means that the ancestors are not known, which setCurrentCategory turns into a disabled popup.
std::optional<QList<ESCategoryTypePtr>> RZCCategoryPopupController::pathForCategory(const ESCategoryTypePtr& category,
                                                                                   qint64 siteID)
{
    QList<ESCategoryTypePtr> path{rootCategory()};
    if (!category || category->categoryID() == rootCategory()->categoryID())
        return path;
    const auto ancestors = RZCCategoryStorage::sharedCategoryStorageForSiteID(siteID)->parentCategoriesForCategoryID(
        category->categoryID().toLongLong());
    if (!ancestors)
        return std::nullopt;
    // Relies on the storage listing ancestors from the top down, without the root: ancestors A and
    // B give root, A, B, category.
    path.append(*ancestors);
    path.append(category);
    return path;
}

void RZCCategoryPopupController::setCurrentCategory(const ESCategoryTypePtr& category)
{
    QV_ASSERT_MAIN_THREAD();
    m_categoryStack = pathForCategory(category, siteID()).value_or(QList<ESCategoryTypePtr>());
    updatePopup();
}

void RZCCategoryPopupController::setCategoryHistograms(const QList<EFCategoryHistogramPtr>& histograms,
                                                       const std::shared_ptr<RZCSearchRequest>& searchRequest)
{
    QV_ASSERT_MAIN_THREAD();
    // The search still decides the site; only a keyword search has counts
    // that mean something per category.
    m_lastSearchRequest = searchRequest;
    // A null request clears the counts too, and siteID() then falls back to 0.
    if (searchRequest && !searchRequest->query().isEmpty())
        m_categoryHistograms = histograms;
    else
        m_categoryHistograms.clear();
    updatePopup();
}

void RZCCategoryPopupController::categoryPopupAction()
{
    // The locked pointer keeps the delegate alive for the length of the call.
    const auto delegate = m_delegate.lock();
    if (delegate && m_popupButton)
        delegate->categoryPopupControllerChangedToCategory(*this, m_popupButton->selectedCategory());
}

// The category must not be null. If several histograms carry the same ID, the first one wins.
EFCategoryHistogramPtr RZCCategoryPopupController::histogramForCategory(const ESCategoryTypePtr& category) const
{
    for (const EFCategoryHistogramPtr& histogram : m_categoryHistograms)
        if (histogram && histogram->categoryId() == category->categoryID())
            return histogram;
    return nullptr;
}

QString RZCCategoryPopupController::displayNameForCategory(const ESCategoryTypePtr& category) const
{
    // A histogram with a count of zero still shows "(0)"; a category without a histogram shows its
    // bare name.
    if (const EFCategoryHistogramPtr histogram = histogramForCategory(category))
        return QStringLiteral("%1 (%2)").arg(category->categoryName()).arg(histogram->count());
    return category->categoryName();
}

RZCCategoryMenuItem RZCCategoryPopupController::menuItemForCategory(const ESCategoryTypePtr& category,
                                                                    int indentationLevel) const
{
    return RZCCategoryMenuItem{displayNameForCategory(category), std::max(indentationLevel, 0), category};
}

void RZCCategoryPopupController::updatePopup()
{
    QV_ASSERT_MAIN_THREAD();
    if (!m_popupButton)
        return;
    RZCCategoryMenu& menu = *m_popupButton;
    menu.removeAllItems();
    // An empty stack stands for no category yet or a path that could not be resolved.
    if (m_categoryStack.isEmpty()) {
        menu.synchronizeTitleAndSelectedItem();
        menu.setEnabled(false);
        return;
    }
    menu.setEnabled(true);
    for (int i = 0; i < m_categoryStack.size(); ++i)
        menu.addItem(menuItemForCategory(m_categoryStack.at(i), i));
    // Has to come before the subcategories are added, while the last item is still the current
    // category. With a path of three entries this selects index 2, and the subcategories follow
    // from index 3.
    menu.selectItemAtIndex(menu.numberOfItems() - 1);

    QList<ESCategoryTypePtr> subcategories = RZCCategoryStorage::sharedCategoryStorageForSiteID(siteID())
                                                 ->subcategoriesForCategoryID(m_categoryStack.last()->categoryID().toLongLong());
    // Without counts the subcategories keep the order of the storage.
    if (!m_categoryHistograms.isEmpty()) {
        // Collected once so that the sort need not search the histograms at each comparison. The
        // raw pointers stay valid because the list holds the records.
        QHash<const ESCategoryType*, qint64> counts;
        for (const ESCategoryTypePtr& sub : std::as_const(subcategories)) {
            const EFCategoryHistogramPtr histogram = histogramForCategory(sub);
            counts.insert(sub.get(), histogram && histogram->count() > 0 ? histogram->count() : 0);
        }
        std::stable_sort(subcategories.begin(), subcategories.end(),
                         [&counts](const ESCategoryTypePtr& a, const ESCategoryTypePtr& b) {
                             const qint64 ca = counts.value(a.get()), cb = counts.value(b.get());
                             // Higher counts come first: 5, none and 9 are ordered 9, 5, none.
                             // Equal counts go by name with case respected, so "Zoo" precedes
                             // "art".
                             if (ca != cb)
                                 return ca > cb;
                             return a->categoryName().compare(b->categoryName(), Qt::CaseSensitive) < 0;
                         });
    }
    // Path entries use levels 0 to size - 1, which makes the size the next deeper level.
    const int level = int(m_categoryStack.size());
    for (const ESCategoryTypePtr& sub : std::as_const(subcategories))
        menu.addItem(menuItemForCategory(sub, level));
    menu.synchronizeTitleAndSelectedItem();
}
