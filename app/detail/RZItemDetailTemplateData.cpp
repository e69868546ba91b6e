/*
 * Renders a page template of the detail pane to HTML with the Mustache library.
 * RZRenderItemDetailTemplate parses the text and PaneContext answers the names in it, first from
 * the open sections, then from the pane. The item and the bidders' response are converted to
 * Mustache data when a template first names them, by functions that call each other through
 * fromVariant down to a depth limit. Converted data is cached for one rendering, and the section
 * stack holds plain pointers to it, so it must stay in place until the rendering ends.
 */
#include "RZItemDetailTemplateData.h"

#include "RZItemDetailViewController.h"

#include <MVKit/MVLocalization.h>
#include <MVKit/MVTemplateLocalizer.h>
#include <core/items/RZCImage.h>
#include <core/items/RZCItem.h>
#include <core/items/RZCVariation.h>
#include <trading-records/EBayAmountValue.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/MVGeneratedObject.h>

#include <QDateTime>
#include <QMetaProperty>
#include <QSequentialIterable>
#include <QUrl>

#include <kainjow/mustache.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace mu = kainjow::mustache;
using Data = mu::data;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Texts as data: an empty text counts as false in a condition.
Data text(const QString& value)
{
    return value.isEmpty() ? Data(false) : Data(utf8(value));
}

Data fromVariant(const QVariant& value, int depth);

// The depth bounds the recursion, since records can refer to further records. Each nested record
// or list entry uses up one level, and a record reached at 0 is an empty object. From 6, a list
// field is converted at 5 and its entries at 4.
Data fromRecord(const MVGeneratedObject& record, int depth)
{
    Data object(Data::type::object);
    if (depth <= 0)
        return object;
    for (const MVFieldRow* row : record.parsedProperties().rows) {
        if (!row)
            continue;
        const QVariant value = record.valueForKey(row->name);
        // A field without a value is left out, so a template that names it goes on searching the
        // outer sections.
        if (value.isValid())
            object.set(utf8(row->name), fromVariant(value, depth - 1));
    }
    // A bid as the buyer reads it: the amount in its currency with two
    // decimals, the time in the local zone, not the raw "13.5" and UTC stamp.
    if (const auto* offer = dynamic_cast<const EBayOfferType*>(&record)) {
        const EBayAmountValue bid = EBayAmountValue::of(offer->maxBid());
        // The amount's own currency comes first, the offer's is the fallback. Without a bid the
        // value becomes false, which a template can test.
        const QString currency = !bid.currencyID.isEmpty() ? bid.currencyID : offer->currency();
        object.set("humanReadableMaxBid",
                   text(bid.present ? RZCItem::numberFormatterForCurrency(currency).stringFromNumber(bid.contents)
                                    : QString()));
        object.set("humanReadableTimeBid", text(offer->humanReadableTimeBid()));
    }
    return object;
}

Data fromQObject(const QObject& object, int depth)
{
    Data data(Data::type::object);
    if (depth <= 0)
        return data;
    const QMetaObject* meta = object.metaObject();
    // Starting after QObject's own properties keeps objectName out of the data.
    for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        data.set(property.name(), fromVariant(property.read(&object), depth - 1));
    }
    return data;
}

Data fromImage(const RZCImagePtr& image)
{
    Data data(Data::type::object);
    if (!image)
        return data;
    data.set("url", text(image->url()));
    data.set("path", text(image->path()));
    // An image without a path gets false here, so a template can tell whether there is a local
    // file to show.
    data.set("fileURL", text(image->path().isEmpty() ? QString() : QUrl::fromLocalFile(image->path()).toString()));
    return data;
}

Data fromVariation(const RZCVariationPtr& variation)
{
    Data data(Data::type::object);
    if (!variation)
        return data;
    data.set("specificsString", text(variation->specificsString()));
    data.set("itemsAvailableString", text(variation->itemsAvailableString()));
    // The library's data has no number type, so counts go in as text.
    data.set("quantityLeft", utf8(QString::number(variation->quantityLeft())));
    data.set("price", text(variation->humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(1)));
    return data;
}

Data fromVariant(const QVariant& value, int depth)
{
    if (!value.isValid() || value.isNull())
        return Data(false);
    // The order matters: types with a conversion of their own are matched before the general
    // sequence and text conversions at the end.
    if (value.metaType() == QMetaType::fromType<RZCImagePtr>())
        return fromImage(value.value<RZCImagePtr>());
    if (value.metaType() == QMetaType::fromType<RZCImageList>()) {
        Data list(Data::type::list);
        for (const RZCImagePtr& image : value.value<RZCImageList>())
            list.push_back(fromImage(image));
        return list;
    }
    if (value.metaType() == QMetaType::fromType<RZCVariationList>()) {
        Data list(Data::type::list);
        for (const RZCVariationPtr& variation : value.value<RZCVariationList>())
            list.push_back(fromVariation(variation));
        return list;
    }
    if (value.metaType() == QMetaType::fromType<MVArrayPtr>()) {
        Data list(Data::type::list);
        const MVArrayPtr array = value.value<MVArrayPtr>();
        for (qsizetype i = 0; array && depth > 0 && i < array->count(); ++i)
            list.push_back(fromVariant(array->at(i), depth - 1));
        return list;
    }
    if (const qv::ObjectPtr object = qv::objectFromVariant(value)) {
        if (const auto record = std::dynamic_pointer_cast<MVGeneratedObject>(object))
            return fromRecord(*record, depth);
        if (const auto* qobject = dynamic_cast<const QObject*>(object.get()))
            return fromQObject(*qobject, depth);
        return Data(false);
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return Data(value.toBool());
    case QMetaType::QString:
        return text(value.toString());
    case QMetaType::QDateTime:
        return text(value.toDateTime().toString(Qt::ISODate));
    case QMetaType::QStringList: {
        Data list(Data::type::list);
        for (const QString& entry : value.toStringList())
            list.push_back(utf8(entry));
        return list;
    }
    case QMetaType::QVariantMap: {
        Data object(Data::type::object);
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.set(utf8(it.key()), fromVariant(it.value(), depth - 1));
        return object;
    }
    default:
        break;
    }
    if (value.canConvert<QVariantList>() && value.metaType().id() != QMetaType::QString) {
        Data list(Data::type::list);
        if (depth > 0)
            for (const QVariant& entry : value.value<QSequentialIterable>())
                list.push_back(fromVariant(entry, depth - 1));
        return list;
    }
    // Plain numbers arrive here: 42 becomes "42", and 0 becomes "0", which is not empty and so not
    // false in a condition.
    if (value.canConvert<QString>())
        return text(value.toString());
    return Data(false);
}

// The item: its properties, and the display values that are plain members.
Data itemData(const RZCItem& item)
{
    // At depth 4 the item and three levels of nested objects get their fields; the next level is
    // empty. The meta-object doesn't list ordinary member functions, so a new display value of
    // that kind needs its own line below before a template can use it.
    Data data = fromQObject(item, 4);
    data.set("timeLeftString", text(item.timeLeftString()));
    data.set("isExpired", Data(item.isExpired()));
    data.set("isFixedPriceItem", Data(item.isFixedPriceItem()));
    data.set("hasVariations", Data(item.hasVariations()));
    data.set("hasBuyItNowPrice", Data(item.hasBuyItNowPrice()));
    data.set("buyItNowAvailable", Data(item.buyItNowAvailable()));
    data.set("quantityLeft", utf8(QString::number(item.quantityLeft())));
    data.set("shippingString", text(item.shippingString()));
    data.set("shipToLocationsString", text(item.shippingSummary()->humanReadableShipToLocations()));
    data.set("humanReadableCurrentPriceWithCurrencyString", text(item.humanReadableCurrentPriceWithCurrencyString()));
    data.set("humanReadableCurrentPriceString", text(item.humanReadableCurrentPriceString()));
    data.set("humanReadableBuyItNowPriceString", text(item.humanReadableBuyItNowPriceString()));
    data.set("humanReadableMinimumBidString", text(item.humanReadableMinimumBidString()));
    data.set("humanReadableEndTimeStringTimeComponent", text(item.humanReadableEndTimeStringTimeComponent()));
    data.set("humanReadableEndTimeStringDateComponent", text(item.humanReadableEndTimeStringDateComponent()));
    data.set("bidCountString", text(RZItemDetailViewController::stringForItemBidCount(item.bidCount())));
    return data;
}

// Looks names up in the open sections first, then in the five names the
// pane offers; everything else is unknown (renders nothing).
class PaneContext : public mu::basic_context<std::string>
{
public:
    explicit PaneContext(const RZItemDetailViewController& pane) : m_pane(pane) {}

    // The renderer pushes the data of a section as it enters it. The newest goes to the front, so
    // get searches from the innermost section outwards.
    void push(const Data* data) override { m_stack.insert(m_stack.begin(), data); }
    void pop() override { m_stack.erase(m_stack.begin()); }

    const Data* get(const std::string& name) const override
    {
        if (name == ".")
            return m_stack.empty() ? nullptr : m_stack.front();
        const std::vector<std::string> names = mu::split(name, '.');
        if (names.empty())
            return nullptr;
        // The whole dotted name has to resolve within one section. With "a.b", a section that has
        // "a" but no "b" in it is passed over and the search goes on further out.
        for (const Data* section : m_stack)
            if (const Data* found = walk(section, names, 0))
                return found;
        // Takes names of exactly two parts: "localize.Time_left" looks up the label "Time left". A
        // label with a dot in it would split into more parts and render nothing.
        if (names.front() == "localize")
            return names.size() == 2 ? localized(names[1]) : nullptr;
        // The first part has already picked the root, so the walk starts at 1; an unknown root is
        // null and walk returns it unchanged.
        return walk(root(names.front()), names, 1);
    }

    const Data* get_partial(const std::string&) const override { return nullptr; }

private:
    static const Data* walk(const Data* data, const std::vector<std::string>& names, size_t from)
    {
        for (size_t i = from; data && i < names.size(); ++i)
            data = data->get(names[i]);
        return data;
    }

    // The stack and the renderer keep the returned pointer, so the data lives on the heap until
    // the context goes. Storing again under the same key would free data still in use, which is
    // why both callers search the cache first.
    const Data* keep(const std::string& key, Data data) const
    {
        auto& slot = m_cache[key];
        slot = std::make_unique<Data>(std::move(data));
        return slot.get();
    }

    const Data* root(const std::string& name) const
    {
        // The prefix keeps roots and labels apart in the shared cache: "root:item" and
        // "localize:item" are different entries. Converting the item is costly, so it happens
        // once, and only if a template names it.
        const std::string key = "root:" + name;
        if (auto it = m_cache.find(key); it != m_cache.end())
            return it->second.get();
        if (name == "item")
            return m_pane.item() ? keep(key, itemData(*m_pane.item())) : nullptr;
        if (name == "getAllBiddersResponse")
            return m_pane.getAllBiddersResponse() ? keep(key, fromRecord(*m_pane.getAllBiddersResponse(), 6)) : nullptr;
        if (name == "detailsFailureMessage")
            return keep(key, text(m_pane.detailsFailureMessage()));
        if (name == "humanReadableBuyItNowPriceWithCurrencyString")
            return keep(key, text(m_pane.humanReadableBuyItNowPriceWithCurrencyString()));
        return nullptr;
    }

    const Data* localized(const std::string& name) const
    {
        const std::string key = "localize:" + name;
        if (auto it = m_cache.find(key); it != m_cache.end())
            return it->second.get();
        QString label = QString::fromStdString(name);
        label.replace(QLatin1Char('_'), QLatin1Char(' '));
        // Ours, but still escaped before it goes in raw.
        const QString value = MVTemplateLocalizer::htmlStringForString(
            MVLocalizedStringFromTable(label, kMVWebViewLocalizationTable).toHtmlEscaped());
        return keep(key, Data(utf8(value)));
    }

    // Held by reference, so the pane must outlive the context; the context lasts for one
    // rendering.
    const RZItemDetailViewController& m_pane;
    std::vector<const Data*> m_stack;
    // Mutable because get is const in the library's interface but fills the cache.
    mutable std::map<std::string, std::unique_ptr<Data>> m_cache;
};

} // namespace

QString RZRenderItemDetailTemplate(const QString& templateText, const RZItemDetailViewController& pane)
{
    // The tag put in front switches the delimiters, so templates write [[name]] and the braces of
    // style sheets and scripts stay ordinary text.
    mu::mustache page("{{=[[ ]]=}}" + utf8(templateText));
    // A template that doesn't parse gives a page with the parser's message, escaped because it can
    // quote parts of the template.
    if (!page.is_valid())
        return QStringLiteral("<html><body>%1</body></html>")
            .arg(QString::fromStdString(page.error_message()).toHtmlEscaped());
    PaneContext context(pane);
    return QString::fromStdString(page.render(context));
}
