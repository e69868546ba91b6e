// Hand-written additions to the Finding records: item-filter factories,
// flattening of the category histograms, aspects put in front.
#include <xml-services/schema/Finding.h>

#include <platform/Assert.h>

std::shared_ptr<EFItemFilter> EFItemFilter::itemFilterWithName(const QString& name, const QString& value)
{
    return itemFilterWithName(name, QStringList{value});
}

std::shared_ptr<EFItemFilter> EFItemFilter::itemFilterWithName(const QString& name, const QStringList& values)
{
    auto filter = itemFilter();
    filter->setName(name);
    // A list of its own, so later changes to the caller's list stay out.
    auto list = std::make_shared<MVArray>();
    for (const QString& v : values)
        list->append(QVariant(v));
    filter->setValues(list);
    return filter;
}

QList<std::shared_ptr<EFCategoryHistogram>> EFCategoryHistogram::allHistogramsDeep() const
{
    // Pre-order: the histogram itself, then each child's whole subtree.
    QList<std::shared_ptr<EFCategoryHistogram>> out;
    // Records live in shared pointers; the list holds the records themselves.
    out.append(std::const_pointer_cast<EFCategoryHistogram>(
        std::dynamic_pointer_cast<const EFCategoryHistogram>(shared_from_this())));
    if (const auto& children = childCategoryHistograms()) {
        for (qsizetype i = 0; i < children->count(); ++i) {
            if (auto child = children->objectAt<EFCategoryHistogram>(i))
                out.append(child->allHistogramsDeep());
        }
    }
    return out;
}

QList<std::shared_ptr<EFCategoryHistogram>> EFCategoryHistogramContainer::allHistogramsDeep() const
{
    QList<std::shared_ptr<EFCategoryHistogram>> out;
    if (const auto& histograms = categoryHistograms()) {
        for (qsizetype i = 0; i < histograms->count(); ++i) {
            if (auto h = histograms->objectAt<EFCategoryHistogram>(i))
                out.append(h->allHistogramsDeep());
        }
    }
    return out;
}

void EFAspectHistogramContainer::addAspectToFront(const std::shared_ptr<EFAspect>& aspect)
{
    QV_ASSERT_PARAM(aspect != nullptr, "aspect");
    if (!aspects())
        setAspects(std::make_shared<MVArray>());
    aspects()->items().prepend(qv::objectVariant(aspect));
}
