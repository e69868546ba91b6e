// Purchase transactions from Trading transaction records.
#include "RZCItemTransaction.h"
#include "RZCItemUpdater.h"

#include <MVKit/MVLog.h>
#include <trading-records/EBayAmountValue.h>
#include <trading-records/schema/EBayRecords.h>

// PaidStatusNotPaid is both a real status and what comes back for a code that is not recognised,
// so the two are told apart by the text: NotPaid for any code other than "NotPaid" is logged and
// still returned. A null code and "CustomCode" give NotPaid without a log line.
qint32 RZCItemUpdater::paidStatusEnumForPaidStatusCode(const QString& code)
{
    if (code.isNull() || code == QLatin1String("CustomCode"))
        return RZCItemTransaction::PaidStatusNotPaid;
    const qint32 status = RZCItemTransaction::paidStatusForCode(code);
    if (status == RZCItemTransaction::PaidStatusNotPaid && code != QLatin1String("NotPaid"))
        MVLog("Unknown paid status: %@", code);
    return status;
}

qint32 RZCItemUpdater::commentTypeForCommentTypeCode(const QString& code)
{
    return RZCItemTransaction::commentTypeForCode(code);
}

// Fills the transaction in place. Missing parts are handled in two ways: title, buyer data, paid
// statuses and feedback are overwritten with null or mapped defaults, while the total price, the
// final value fee and the variation keep what an earlier update stored. A null transaction or
// record changes nothing.
void RZCItemUpdater::updateItemTransaction(const RZCItemTransactionPtr& transaction,
                                           const std::shared_ptr<EBayTransactionType>& record,
                                           const QString& accountID, const QString& accountUsername)
{
    if (!transaction || !record)
        return;
    const auto listing = record->item();
    const auto buyer = record->buyer();
    transaction->setTransactionTitle(listing ? listing->title() : QString());
    transaction->setBuyerID(buyer ? buyer->userID() : QString());
    transaction->setBuyerEmail(buyer ? buyer->email() : QString());
    transaction->setTransactionDate(record->createdDate());
    transaction->setQuantityPurchased(record->quantityPurchased());
    transaction->setTransactionID(record->transactionID());
    transaction->setSellerPaidStatus(paidStatusEnumForPaidStatusCode(record->sellerPaidStatus()));
    transaction->setBuyerPaidStatusEnum(paidStatusEnumForPaidStatusCode(record->buyerPaidStatus()));
    transaction->setPaidTime(record->paidTime());
    transaction->setShippedTime(record->shippedTime());
    if (listing) {
        if (const auto status = listing->sellingStatus()) {
            // Amount and currency are set together or not at all, so an absent price cannot pair
            // an old total with a new currency.
            if (const auto price = EBayAmountValue::of(status->currentPriceRecord()); price.present) {
                transaction->setTotalPrice(float(price.contents));
                transaction->setTotalPriceCurrency(price.currencyID);
            }
        }
        if (const auto shipping = listing->shippingDetails()) {
            const MVArrayPtr& options = shipping->shippingServiceOptionss();
            // The option list may be null or empty, and then the earlier shipping fee stays. Of
            // several options only the first listed counts: costs of 4.50 and 9.00, in that order,
            // store 4.50.
            const auto first = options && !options->isEmpty()
                                   ? options->objectAt<EBayShippingServiceOptionsType>(0)
                                   : nullptr;
            if (first) {
                const auto fee = EBayAmountValue::of(first->shippingServiceCost());
                transaction->setShippingFee(float(fee.contents));
                transaction->setShippingFeeCurrency(fee.currencyID);
            }
        }
    }
    if (const auto fee = EBayAmountValue::of(record->finalValueFee()); fee.present) {
        transaction->setFinalValueFee(float(fee.contents));
        transaction->setFinalValueFeeCurrency(fee.currencyID);
    }
    // A missing feedback record goes through the mapping as a null code, so a value from an
    // earlier update is replaced, not kept.
    const auto left = record->feedbackLeft();
    transaction->setFeedbackLeft(commentTypeForCommentTypeCode(left ? left->commentType() : QString()));
    const auto received = record->feedbackReceived();
    transaction->setFeedbackReceived(commentTypeForCommentTypeCode(received ? received->commentType() : QString()));
    if (listing) {
        const auto variations = listing->variations();
        const RZCVariationList made = variationsArrayFromEBayVariationsType(variations.get());
        // Only the first variation is taken; an empty list leaves the earlier one.
        if (!made.isEmpty())
            transaction->setTransactionVariation(made.first());
        // The transaction itself is passed as the item, so the shared item routines fill its
        // listing attributes and images.
        moveAttributesFromEBayItemType(listing, transaction, accountID, accountUsername, true);
        updateImagesInForItem(transaction, listing);
    }
}
