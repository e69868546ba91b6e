/*
 * Works out a purchase's storage key, status codes, checkout address and display texts. Service
 * texts go through two fixed tables to become codes, and the feedback codes later go back to
 * localised words. The rest is derived from the current field values at each call, with nothing
 * cached, so a changed field shows in the next result. An incomplete purchase gives a null key,
 * and a missing address format gives a null address.
 */
#include "RZCItemTransaction.h"

#include "RZCItemTexts.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVStringExtensions.h>
#include <core/operations/RZCAccountManagerProtocol.h>

#include <QHash>
#include <QUrl>

// Defaulted here and not in the header, so the destruction of the members is compiled in this
// file.
RZCItemTransaction::~RZCItemTransaction() = default;

qint32 RZCItemTransaction::paidStatusForCode(const QString& code)
{
    // Built once, on the first call, and only read afterwards. The match is exact and
    // case-sensitive: "PaidCOD" gives 16, "paidcod" gives 0.
    static const QHash<QString, qint32> table = {
        {QStringLiteral("NotPaid"), PaidStatusNotPaid},
        {QStringLiteral("BuyerHasNotCompletedCheckout"), PaidStatusBuyerHasNotCompletedCheckout},
        {QStringLiteral("PaymentPendingWithPayPal"), PaidStatusPaymentPendingWithPayPal},
        {QStringLiteral("PaidWithPayPal"), PaidStatusPaidWithPayPal},
        {QStringLiteral("MarkedAsPaid"), PaidStatusMarkedAsPaid},
        {QStringLiteral("PaymentPendingWithEscrow"), PaidStatusPaymentPendingWithEscrow},
        {QStringLiteral("PaidWithEscrow"), PaidStatusPaidWithEscrow},
        {QStringLiteral("EscrowPaymentCancelled"), PaidStatusEscrowPaymentCancelled},
        {QStringLiteral("PaymentPendingWithPaisaPay"), PaidStatusPaymentPendingWithPaisaPay},
        {QStringLiteral("PaidWithPaisaPay"), PaidStatusPaidWithPaisaPay},
        {QStringLiteral("PaymentPending"), PaidStatusPaymentPending},
        {QStringLiteral("PaymentPendingWithPaisaPayEscrow"), PaidStatusPaymentPendingWithPaisaPayEscrow},
        {QStringLiteral("PaidWithPaisaPayEscrow"), PaidStatusPaidWithPaisaPayEscrow},
        {QStringLiteral("PaisaPayNotPaid"), PaidStatusPaisaPayNotPaid},
        {QStringLiteral("Refunded"), PaidStatusRefunded},
        {QStringLiteral("WaitingForCODPayment"), PaidStatusWaitingForCODPayment},
        {QStringLiteral("PaidCOD"), PaidStatusPaidCOD},
    };
    // An empty text takes this fallback as well, so 0 alone does not prove that the service sent
    // "NotPaid".
    return table.value(code, PaidStatusNotPaid);
}

qint32 RZCItemTransaction::commentTypeForCode(const QString& code)
{
    static const QHash<QString, qint32> table = {
        {QStringLiteral("Positive"), CommentTypePositive},
        {QStringLiteral("Neutral"), CommentTypeNeutral},
        {QStringLiteral("Negative"), CommentTypeNegative},
        {QStringLiteral("Withdrawn"), CommentTypeWithdrawn},
        {QStringLiteral("IndependentlyWithdrawn"), CommentTypeIndependentlyWithdrawn},
    };
    // Unlike the paid statuses, the fallback here has no text of its own in the table: 0 means
    // that no known comment type was given.
    return table.value(code, CommentTypeNone);
}

QString RZCItemTransaction::storageKey() const
{
    const QString transaction = transactionID();
    const QString item = itemID();
    // Both parts are required. With one of them empty the key would start or end with "-" and
    // could be shared by several purchases.
    if (transaction.isEmpty() || item.isEmpty()) {
        MVLogError("the transaction of item %@ has no transaction ID; it is not stored", item);
        return QString();
    }
    // Service text: a "-" inside it would make a second key separator.
    const QString safe = QString::fromLatin1(QUrl::toPercentEncoding(transaction, QByteArray(), "-"));
    // Logged only when escaping changed something, so that a key found in the store can be traced
    // back to the ID the service sent.
    if (safe != transaction)
        MVLogDebug("transaction ID %@ of item %@ is stored as %@", transaction, item, safe);
    // The one bare "-" is the separator that the store splits at. Item "110" with transaction
    // "12-34" gives "110-12%2D34"; left unescaped, "110-12-34" would have three parts and fail the
    // store's check for a transaction key.
    return item + u'-' + safe;
}

bool RZCItemTransaction::isItemTransaction() const
{
    return true;
}

bool RZCItemTransaction::isWon() const
{
    const auto accounts = RZCItemTexts::accountManager();
    const QString buyer = buyerID();
    // The test for an empty buyer comes before the comparison, so a purchase without a buyer is
    // not won even if the account's user name is empty too. Without an account manager the answer
    // is false.
    return accounts && !buyer.isEmpty() && accounts->username() == buyer;
}

QString RZCItemTransaction::commentStringForCommentType(qint32 commentType)
{
    switch (commentType) {
    case CommentTypePositive:
        return MVLocalizedString(QStringLiteral("positive"));
    case CommentTypeNeutral:
        return MVLocalizedString(QStringLiteral("neutral"));
    case CommentTypeNegative:
        return MVLocalizedString(QStringLiteral("negative"));
    // Both withdrawn codes share one text, so the word cannot be turned back into the code.
    case CommentTypeWithdrawn:
    case CommentTypeIndependentlyWithdrawn:
        return MVLocalizedString(QStringLiteral("withdrawn"));
    // Takes 0 and also any number outside the enum, since the argument is a plain integer.
    default:
        return MVLocalizedString(QStringLiteral("none"));
    }
}

QString RZCItemTransaction::humanReadableFeedbackReceived() const
{
    return commentStringForCommentType(feedbackReceived());
}

QString RZCItemTransaction::humanReadableFeedbackLeft() const
{
    return commentStringForCommentType(feedbackLeft());
}

QString RZCItemTransaction::checkoutURLForItemID(const QString& itemID, const QString& transactionID)
{
    const QString format = ebayURLForKey(QStringLiteral("checkoutURL"));
    // Checked before formatting, so that callers can test for an empty address instead of getting
    // one without a target.
    if (format.isEmpty()) {
        MVLogError("ERROR! no checkout URL for item %@ - transaction %@!", itemID, transactionID);
        return QString();
    }
    // Service text: escaped, the IDs stay query values.
    return mvFormat(format, stringByAddingURLQueryValuePercentEscapes(itemID),
                    stringByAddingURLQueryValuePercentEscapes(transactionID));
}

QString RZCItemTransaction::checkoutURL() const
{
    return checkoutURLForItemID(itemID(), transactionID());
}

bool RZCItemTransaction::buyerHasNotPaid() const
{
    // Code 0 alone counts. Pending states such as 2 or 10 give false, and a purchase whose status
    // was never set gives true.
    return buyerPaidStatusEnum() == PaidStatusNotPaid;
}

QString RZCItemTransaction::displayTitle() const
{
    return transactionTitle();
}

QString RZCItemTransaction::humanReadableTotalPriceString() const
{
    // A total of 0 has no special text here, unlike the shipping fee: it is formatted as an
    // amount.
    return numberFormatterForCurrency(totalPriceCurrency()).stringFromNumber(totalPrice());
}

QString RZCItemTransaction::humanReadableShippingString() const
{
    const float fee = shippingFee();
    const QString code = shippingFeeCurrency();
    // The currency tells the two zero cases apart. Fee 0 with "EUR" gives "Free"; fee 0 with no
    // currency gives an empty string. Any other fee goes on to the formatter, even without a
    // currency.
    if (fee == 0)
        return code.isEmpty() ? QString(QStringLiteral("")) : MVLocalizedString(QStringLiteral("Free"));
    return numberFormatterForCurrency(code).stringFromNumber(fee);
}

QString RZCItemTransaction::humanReadableTransactionTimeString() const
{
    return dateTimeFormatter().stringFromDate(transactionDate());
}

bool RZCItemTransaction::hasShipping() const
{
    // Tests the currency and not the fee, so free shipping counts as having shipping.
    return !shippingFeeCurrency().isEmpty();
}
