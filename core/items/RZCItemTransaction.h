/*
 * Holds the data of one purchase on top of the inherited item: buyer, dates, amounts, paid status
 * and feedback. Each setter passes its value and change signal to the inherited write(), and each
 * getter goes through read(), so the members are not touched directly. The service's texts become
 * codes through two static lookups, while the storage key, checkout address and display texts are
 * derived from the fields on request. Both the item ID and the transaction ID must be set before a
 * purchase can be stored, because its key is built from them.
 */
#pragma once

#include "RZCItem.h"

// Declared ahead of the class so that the pointer alias can be formed before the full definition.
class RZCItemTransaction;
using RZCItemTransactionPtr = std::shared_ptr<RZCItemTransaction>;

// One purchase (a won or bought unit) of a listing: an item with the
// transaction's own fields, stored under "<item ID>-<transaction ID>"
// beside the plain item of the same listing.
class RZCItemTransaction : public RZCItem
{
    Q_OBJECT
    Q_PROPERTY(QString transactionID READ transactionID WRITE setTransactionID NOTIFY transactionIDChanged)
    Q_PROPERTY(QString transactionTitle READ transactionTitle WRITE setTransactionTitle NOTIFY
                   transactionTitleChanged)
    Q_PROPERTY(QString buyerID READ buyerID WRITE setBuyerID NOTIFY buyerIDChanged)
    Q_PROPERTY(QString buyerEmail READ buyerEmail WRITE setBuyerEmail NOTIFY buyerEmailChanged)
    Q_PROPERTY(
        QDateTime transactionDate READ transactionDate WRITE setTransactionDate NOTIFY transactionDateChanged)
    Q_PROPERTY(qint64 quantityPurchased READ quantityPurchased WRITE setQuantityPurchased NOTIFY
                   quantityPurchasedChanged)
    Q_PROPERTY(qint32 sellerPaidStatus READ sellerPaidStatus WRITE setSellerPaidStatus NOTIFY
                   sellerPaidStatusChanged)
    Q_PROPERTY(qint32 buyerPaidStatusEnum READ buyerPaidStatusEnum WRITE setBuyerPaidStatusEnum NOTIFY
                   buyerPaidStatusEnumChanged)
    Q_PROPERTY(QDateTime paidTime READ paidTime WRITE setPaidTime NOTIFY paidTimeChanged)
    Q_PROPERTY(QDateTime shippedTime READ shippedTime WRITE setShippedTime NOTIFY shippedTimeChanged)
    Q_PROPERTY(float totalPrice READ totalPrice WRITE setTotalPrice NOTIFY totalPriceChanged)
    Q_PROPERTY(QString totalPriceCurrency READ totalPriceCurrency WRITE setTotalPriceCurrency NOTIFY
                   totalPriceCurrencyChanged)
    Q_PROPERTY(float finalValueFee READ finalValueFee WRITE setFinalValueFee NOTIFY finalValueFeeChanged)
    Q_PROPERTY(QString finalValueFeeCurrency READ finalValueFeeCurrency WRITE setFinalValueFeeCurrency NOTIFY
                   finalValueFeeCurrencyChanged)
    Q_PROPERTY(qint32 feedbackLeft READ feedbackLeft WRITE setFeedbackLeft NOTIFY feedbackLeftChanged)
    Q_PROPERTY(qint32 feedbackReceived READ feedbackReceived WRITE setFeedbackReceived NOTIFY
                   feedbackReceivedChanged)
    Q_PROPERTY(RZCVariationPtr transactionVariation READ transactionVariation WRITE setTransactionVariation
                   NOTIFY transactionVariationChanged)
    Q_PROPERTY(float shippingFee READ shippingFee WRITE setShippingFee NOTIFY shippingFeeChanged)
    Q_PROPERTY(QString shippingFeeCurrency READ shippingFeeCurrency WRITE setShippingFeeCurrency NOTIFY
                   shippingFeeCurrencyChanged)

public:
    // Paid status codes (`sellerPaidStatus`, `buyerPaidStatusEnum`).
    enum PaidStatus : qint32
    {
        // Also the starting value of both status members and the result for an unknown text. A new
        // status needs a value here and a row in the table of paidStatusForCode(); without the row
        // its text gives this 0.
        PaidStatusNotPaid = 0,
        PaidStatusBuyerHasNotCompletedCheckout = 1,
        PaidStatusPaymentPendingWithPayPal = 2,
        PaidStatusPaidWithPayPal = 3,
        PaidStatusMarkedAsPaid = 4,
        PaidStatusPaymentPendingWithEscrow = 5,
        PaidStatusPaidWithEscrow = 6,
        PaidStatusEscrowPaymentCancelled = 7,
        PaidStatusPaymentPendingWithPaisaPay = 8,
        PaidStatusPaidWithPaisaPay = 9,
        PaidStatusPaymentPending = 10,
        PaidStatusPaymentPendingWithPaisaPayEscrow = 11,
        PaidStatusPaidWithPaisaPayEscrow = 12,
        // A code of its own, apart from 0: buyerHasNotPaid() does not match it.
        PaidStatusPaisaPayNotPaid = 13,
        PaidStatusRefunded = 14,
        PaidStatusWaitingForCODPayment = 15,
        PaidStatusPaidCOD = 16
    };
    // Comment type codes (`feedbackLeft`, `feedbackReceived`).
    enum CommentType : qint32
    {
        // Stands for no comment, and for a text that commentTypeForCode() does not know.
        CommentTypeNone = 0,
        CommentTypePositive = 1,
        CommentTypeNeutral = 2,
        CommentTypeNegative = 3,
        // Kept apart from 5 as a code, though both are shown with the same word.
        CommentTypeWithdrawn = 4,
        CommentTypeIndependentlyWithdrawn = 5
    };

    // Leaves the IDs empty, so storageKey() gives null until they are set.
    RZCItemTransaction() = default;
    ~RZCItemTransaction() override;

    // eBay's paid-status texts ("PaidWithPayPal") and comment-type texts
    // ("Positive") -> codes; any other text gives 0.
    static qint32 paidStatusForCode(const QString& code);
    // Its result suits feedbackLeft and feedbackReceived alike; commentStringForCommentType()
    // turns it into a word for display.
    static qint32 commentTypeForCode(const QString& code);

    // storageKey() escapes a copy of this ID, so for one with "-" this value differs from the
    // second part of the key. Use storageKey() for lookups instead of joining the two IDs by hand.
    QString transactionID() const { return read(m_transactionID); }
    // The key is worked out anew on each call. Changing the ID of a stored purchase makes
    // storageKey() give another key than the one it was filed under.
    void setTransactionID(const QString& v)
    {
        write(m_transactionID, v, &RZCItemTransaction::transactionIDChanged);
    }
    QString transactionTitle() const { return read(m_transactionTitle); }
    void setTransactionTitle(const QString& v)
    {
        write(m_transactionTitle, v, &RZCItemTransaction::transactionTitleChanged);
    }
    // isWon() compares this with the signed-in user's name; an empty buyer never counts as won.
    QString buyerID() const { return read(m_buyerID); }
    void setBuyerID(const QString& v) { write(m_buyerID, v, &RZCItemTransaction::buyerIDChanged); }
    QString buyerEmail() const { return read(m_buyerEmail); }
    void setBuyerEmail(const QString& v) { write(m_buyerEmail, v, &RZCItemTransaction::buyerEmailChanged); }
    // Has no value until set; humanReadableTransactionTimeString() hands it to the formatter
    // without checking for that.
    QDateTime transactionDate() const { return read(m_transactionDate); }
    void setTransactionDate(const QDateTime& v)
    {
        write(m_transactionDate, v, &RZCItemTransaction::transactionDateChanged);
    }
    qint64 quantityPurchased() const { return read(m_quantityPurchased); }
    void setQuantityPurchased(qint64 v)
    {
        write(m_quantityPurchased, v, &RZCItemTransaction::quantityPurchasedChanged);
    }
    // Separate from the buyer's status: setting one does not change the other, and
    // buyerHasNotPaid() does not look at this one.
    qint32 sellerPaidStatus() const { return read(m_sellerPaidStatus); }
    void setSellerPaidStatus(qint32 v)
    {
        write(m_sellerPaidStatus, v, &RZCItemTransaction::sellerPaidStatusChanged);
    }
    // Held as a plain integer, so the type does not keep out numbers beyond PaidStatus. Fill it
    // from paidStatusForCode() to stay within the enum.
    qint32 buyerPaidStatusEnum() const { return read(m_buyerPaidStatusEnum); }
    void setBuyerPaidStatusEnum(qint32 v)
    {
        write(m_buyerPaidStatusEnum, v, &RZCItemTransaction::buyerPaidStatusEnumChanged);
    }
    // Independent of the status codes: setting this time does not mark the purchase as paid.
    QDateTime paidTime() const { return read(m_paidTime); }
    void setPaidTime(const QDateTime& v) { write(m_paidTime, v, &RZCItemTransaction::paidTimeChanged); }
    QDateTime shippedTime() const { return read(m_shippedTime); }
    void setShippedTime(const QDateTime& v)
    {
        write(m_shippedTime, v, &RZCItemTransaction::shippedTimeChanged);
    }
    // A float without its currency. Set totalPriceCurrency as well, since the price text takes its
    // formatter from that code.
    float totalPrice() const { return read(m_totalPrice); }
    void setTotalPrice(float v) { write(m_totalPrice, v, &RZCItemTransaction::totalPriceChanged); }
    QString totalPriceCurrency() const { return read(m_totalPriceCurrency); }
    void setTotalPriceCurrency(const QString& v)
    {
        write(m_totalPriceCurrency, v, &RZCItemTransaction::totalPriceCurrencyChanged);
    }
    float finalValueFee() const { return read(m_finalValueFee); }
    void setFinalValueFee(float v) { write(m_finalValueFee, v, &RZCItemTransaction::finalValueFeeChanged); }
    QString finalValueFeeCurrency() const { return read(m_finalValueFeeCurrency); }
    void setFinalValueFeeCurrency(const QString& v)
    {
        write(m_finalValueFeeCurrency, v, &RZCItemTransaction::finalValueFeeCurrencyChanged);
    }
    // A CommentType code; numbers outside the enum are shown as "none".
    qint32 feedbackLeft() const { return read(m_feedbackLeft); }
    void setFeedbackLeft(qint32 v) { write(m_feedbackLeft, v, &RZCItemTransaction::feedbackLeftChanged); }
    qint32 feedbackReceived() const { return read(m_feedbackReceived); }
    void setFeedbackReceived(qint32 v)
    {
        write(m_feedbackReceived, v, &RZCItemTransaction::feedbackReceivedChanged);
    }
    RZCVariationPtr transactionVariation() const { return read(m_transactionVariation); }
    void setTransactionVariation(const RZCVariationPtr& v)
    {
        write(m_transactionVariation, v, &RZCItemTransaction::transactionVariationChanged);
    }
    // A value of 0 has two readings, told apart by shippingFeeCurrency: free shipping with a
    // currency, no shipping details without one.
    float shippingFee() const { return read(m_shippingFee); }
    void setShippingFee(float v) { write(m_shippingFee, v, &RZCItemTransaction::shippingFeeChanged); }
    // Doubles as the mark that shipping details exist. Leave it empty when no fee is known, and
    // set it even when the fee is 0.
    QString shippingFeeCurrency() const { return read(m_shippingFeeCurrency); }
    void setShippingFeeCurrency(const QString& v)
    {
        write(m_shippingFeeCurrency, v, &RZCItemTransaction::shippingFeeCurrencyChanged);
    }

    // "<item ID>-<transaction ID>". A transaction ID that holds "-" (or
    // "%") has those percent-encoded, so the key still holds one "-" and
    // names this transaction alone. Without a transaction ID (or item ID)
    // the transaction has no key: null, with a log line; stores skip it.
    QString storageKey() const override;
    // True whatever the fields hold, so a purchase that still lacks its IDs, and thus a key,
    // answers true as well.
    bool isItemTransaction() const override;
    // The signed-in user is the buyer.
    bool isWon() const override;

    // "positive", "neutral", "negative", "withdrawn" (4 and 5), else "none";
    // localised.
    static QString commentStringForCommentType(qint32 commentType);
    // Goes through commentStringForCommentType(), so a purchase without feedback gives the
    // localised "none" and not an empty string.
    QString humanReadableFeedbackReceived() const;
    QString humanReadableFeedbackLeft() const;

    // Our "checkoutURL" format filled with the two IDs; null (logged)
    // without the format.
    static QString checkoutURLForItemID(const QString& itemID, const QString& transactionID);
    // Fills the format with this purchase's own IDs, the transaction ID as it stands and not in
    // the form used in the storage key. Missing IDs are not checked for.
    QString checkoutURL() const;

    // Looks at the buyer's status alone and matches only code 0.
    bool buyerHasNotPaid() const;
    // The transaction's own title, with no fallback to another one when it is empty.
    QString displayTitle() const;
    // Uses the total as it was set; nothing is added up here from quantity or shipping fee.
    QString humanReadableTotalPriceString() const;
    // "Free" for a fee of 0 with a currency, "" for 0 without one.
    QString humanReadableShippingString() const;
    QString humanReadableTransactionTimeString() const;
    // Tells whether a shipping currency is set. When false and the fee is 0, the shipping text is
    // empty.
    bool hasShipping() const;

signals:
    // Each signal belongs to the property of the same name and is passed to write() by that
    // property's setter. A new property needs all four: property line, accessors, signal and
    // member.
    void transactionIDChanged();
    void transactionTitleChanged();
    void buyerIDChanged();
    void buyerEmailChanged();
    void transactionDateChanged();
    void quantityPurchasedChanged();
    void sellerPaidStatusChanged();
    void buyerPaidStatusEnumChanged();
    void paidTimeChanged();
    void shippedTimeChanged();
    void totalPriceChanged();
    void totalPriceCurrencyChanged();
    void finalValueFeeChanged();
    void finalValueFeeCurrencyChanged();
    void feedbackLeftChanged();
    void feedbackReceivedChanged();
    void transactionVariationChanged();
    void shippingFeeChanged();
    void shippingFeeCurrencyChanged();

private:
    QString m_transactionID;
    QString m_transactionTitle;
    QString m_buyerID;
    QString m_buyerEmail;
    QDateTime m_transactionDate;
    qint64 m_quantityPurchased = 0;
    // Both statuses start at 0, so a new purchase answers true to buyerHasNotPaid().
    qint32 m_sellerPaidStatus = PaidStatusNotPaid;
    qint32 m_buyerPaidStatusEnum = PaidStatusNotPaid;
    QDateTime m_paidTime;
    QDateTime m_shippedTime;
    float m_totalPrice = 0;
    QString m_totalPriceCurrency;
    float m_finalValueFee = 0;
    QString m_finalValueFeeCurrency;
    // Starts at 0, which is displayed as "none", for the feedback left as for the feedback
    // received.
    qint32 m_feedbackLeft = CommentTypeNone;
    qint32 m_feedbackReceived = CommentTypeNone;
    RZCVariationPtr m_transactionVariation;
    // Together with the empty currency below, this start value gives an empty shipping text and
    // not "Free".
    float m_shippingFee = 0;
    QString m_shippingFeeCurrency;
};
