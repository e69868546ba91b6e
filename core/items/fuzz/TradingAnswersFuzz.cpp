// Trading answers read into their records (the root element names the
// class, "EBay" + name + "Type") and their listings stored in the shared
// item store, as the item updater and My eBay refresh store them.
#include <core/items/RZCItemUpdaterServices.h>
#include <core/items/RZCItemStorage.h>

#include <MVKit/MVLog.h>
#include <testing/fuzz/FuzzSupport.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/fuzz/RecordReaderFuzz.h>

namespace {

void store(const std::shared_ptr<EBayPaginatedItemArrayType>& list, const QString& stage, bool watched)
{
    const auto array = list ? list->itemArray() : nullptr;
    const MVArrayPtr items = array ? array->items() : nullptr;
    for (qsizetype i = 0; items && i < items->count(); ++i)
        if (const auto item = items->objectAt<EBayItemType>(i))
            RZCItemStorage::sharedRZCItemStorage()->storeEBayItemType(item, stage, QStringLiteral("acc-1"),
                                                                      QStringLiteral("buyer1"), watched);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    MVSetLogLevel(0);
    // What the launch installs for the items an answer makes.
    RZCItemUpdaterServices::setPictures(RZCItemUpdaterServices::itemsOwnPictures());
    RZCItemUpdaterServices::setAffiliateLinks(std::make_shared<RZCAffiliateManagerLinks>());
    RZCItemUpdaterServices::setSiteTable(std::make_shared<RZCSharedSiteTable>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray answer = qv::fuzz::bytes(data, size);
    const QString root = qv::fuzz::firstElementName(answer, "Response");
    const MVClassInfo& cls = qv::fuzz::recordClass(QStringLiteral("EBay%1Type").arg(root),
                                                   EBayGetItemResponseType::staticClassInfo());
    qv::Error error;
    const MVGeneratedObjectPtr record = MVGeneratedObject::requestWithXMLData(cls, answer, &error);
    if (const auto got = std::dynamic_pointer_cast<EBayGetItemResponseType>(record)) {
        if (got->item())
            RZCItemStorage::sharedRZCItemStorage()->storeEBayItemType(got->item(), kRZCItemStageActive,
                                                                      QStringLiteral("acc-1"),
                                                                      QStringLiteral("buyer1"), false);
    } else if (const auto buying = std::dynamic_pointer_cast<EBayGetMyeBayBuyingResponseType>(record)) {
        store(buying->watchList(), kRZCItemStageActive, true);
        store(buying->bidList(), kRZCItemStageWinning, false);
        store(buying->lostList(), kRZCItemStageLost, false);
    }
    qv::fuzz::writeBack(record);
    // The store keeps what it was given; a fresh one for the next input.
    for (const QString& stage : {kRZCItemStageActive, kRZCItemStageWinning, kRZCItemStageLost})
        RZCItemStorage::sharedRZCItemStorage()->clearStage(stage, true);
    return 0;
}
