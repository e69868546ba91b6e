#pragma once

#include "RZCImage.h"
#include "RZCItemFormatters.h"
#include "RZCReturnPolicy.h"
#include "RZCShippingSummary.h"
#include "RZCVariation.h"

#include <core/operations/RZCOperationItem.h>
#include <platform/Object.h>

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>
#include <mutex>

class EBayBestOfferType;
class RZCAccount;
class RZCItem;
using RZCItemPtr = std::shared_ptr<RZCItem>;

// The keys of an entry of `specifics`.
inline const QString kRZCItemSpecificKey_name = QStringLiteral("name");
inline const QString kRZCItemSpecificKey_value = QStringLiteral("value");

// One eBay listing as the application knows it: filled by the item updaters,
// owned by the item stores, read by the views (through the properties and
// their change signals) and by the detail pane's templates (by property name).
// Never written to disk.
//
// Items are shared by reference: always made with std::make_shared and
// handed around as RZCItemPtr; copying the pointer is copying the item, and
// two items are equal only when they are the same object.
//
// Every accessor reads or writes its field indivisibly under the item's
// lock, so other threads (pictures, card images) may read while the main
// thread updates; there is no lock over several fields. A setter signals
// only a real change, after it let go of the lock, on the setter's thread.
// Everything else (derived state, texts, the watch list) runs on the main
// thread unless its comment says otherwise. The operation manager reaches
// items as RZCOperationItem.
class RZCItem : public QObject, public qv::Object, public RZCOperationItem
{
    Q_OBJECT
    Q_PROPERTY(QString itemID READ itemID WRITE setItemID NOTIFY itemIDChanged)
    Q_PROPERTY(QString storageKey READ storageKey WRITE setStorageKey NOTIFY storageKeyChanged)
    // Identity and listing
    Q_PROPERTY(QString site READ site WRITE setSite NOTIFY siteChanged)
    Q_PROPERTY(QString viewItemURL READ viewItemURL WRITE setViewItemURL NOTIFY viewItemURLChanged)
    Q_PROPERTY(QString productID READ productID WRITE setProductID NOTIFY productIDChanged)
    Q_PROPERTY(qint64 primaryCategoryID READ primaryCategoryID WRITE setPrimaryCategoryID NOTIFY
                   primaryCategoryIDChanged)
    Q_PROPERTY(qint64 secondaryCategoryID READ secondaryCategoryID WRITE setSecondaryCategoryID NOTIFY
                   secondaryCategoryIDChanged)
    Q_PROPERTY(qint64 resultPage READ resultPage WRITE setResultPage NOTIFY resultPageChanged)
    Q_PROPERTY(qint64 listingType READ listingType WRITE setListingType NOTIFY listingTypeChanged)
    Q_PROPERTY(qint64 sellingState READ sellingState WRITE setSellingState NOTIFY sellingStateChanged)
    Q_PROPERTY(qint64 quantity READ quantity WRITE setQuantity NOTIFY quantityChanged)
    Q_PROPERTY(qint64 quantitySold READ quantitySold WRITE setQuantitySold NOTIFY quantitySoldChanged)
    Q_PROPERTY(qint64 watchCount READ watchCount WRITE setWatchCount NOTIFY watchCountChanged)
    Q_PROPERTY(qint64 pageViews READ pageViews WRITE setPageViews NOTIFY pageViewsChanged)
    Q_PROPERTY(bool autoPay READ autoPay WRITE setAutoPay NOTIFY autoPayChanged)
    Q_PROPERTY(bool listingEnded READ listingEnded WRITE setListingEnded NOTIFY listingEndedChanged)
    Q_PROPERTY(bool getSingleItemPerformed READ getSingleItemPerformed WRITE setGetSingleItemPerformed NOTIFY
                   getSingleItemPerformedChanged)
    Q_PROPERTY(bool isMotorsCarsAndTrucksListing READ isMotorsCarsAndTrucksListing WRITE
                   setIsMotorsCarsAndTrucksListing NOTIFY isMotorsCarsAndTrucksListingChanged)
    // Texts
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString subtitle READ subtitle WRITE setSubtitle NOTIFY subtitleChanged)
    Q_PROPERTY(
        QString itemDescription READ itemDescription WRITE setItemDescription NOTIFY itemDescriptionChanged)
    Q_PROPERTY(QString conditionName READ conditionName WRITE setConditionName NOTIFY conditionNameChanged)
    Q_PROPERTY(QString conditionDescription READ conditionDescription WRITE setConditionDescription NOTIFY
                   conditionDescriptionChanged)
    Q_PROPERTY(QVariantList specifics READ specifics WRITE setSpecifics NOTIFY specificsChanged)
    Q_PROPERTY(
        QString paymentMethods READ paymentMethods WRITE setPaymentMethods NOTIFY paymentMethodsChanged)
    // Prices and offers
    Q_PROPERTY(float currentPrice READ currentPrice WRITE setCurrentPrice NOTIFY currentPriceChanged)
    Q_PROPERTY(float minimumToBid READ minimumToBid WRITE setMinimumToBid NOTIFY minimumToBidChanged)
    Q_PROPERTY(QString currency READ currency WRITE setCurrency NOTIFY currencyChanged)
    Q_PROPERTY(float buyItNowPrice READ buyItNowPrice WRITE setBuyItNowPrice NOTIFY buyItNowPriceChanged)
    Q_PROPERTY(float convertedCurrentPrice READ convertedCurrentPrice WRITE setConvertedCurrentPrice NOTIFY
                   convertedCurrentPriceChanged)
    Q_PROPERTY(float convertedBuyItNowPrice READ convertedBuyItNowPrice WRITE setConvertedBuyItNowPrice NOTIFY
                   convertedBuyItNowPriceChanged)
    Q_PROPERTY(QString convertedCurrency READ convertedCurrency WRITE setConvertedCurrency NOTIFY
                   convertedCurrencyChanged)
    Q_PROPERTY(float startPrice READ startPrice WRITE setStartPrice NOTIFY startPriceChanged)
    Q_PROPERTY(QString startPriceCurrency READ startPriceCurrency WRITE setStartPriceCurrency NOTIFY
                   startPriceCurrencyChanged)
    Q_PROPERTY(float retailPrice READ retailPrice WRITE setRetailPrice NOTIFY retailPriceChanged)
    Q_PROPERTY(float savingsRate READ savingsRate WRITE setSavingsRate NOTIFY savingsRateChanged)
    Q_PROPERTY(
        bool bestOfferEnabled READ bestOfferEnabled WRITE setBestOfferEnabled NOTIFY bestOfferEnabledChanged)
    Q_PROPERTY(
        float bestOfferAmount READ bestOfferAmount WRITE setBestOfferAmount NOTIFY bestOfferAmountChanged)
    Q_PROPERTY(
        QString bestOfferStatus READ bestOfferStatus WRITE setBestOfferStatus NOTIFY bestOfferStatusChanged)
    Q_PROPERTY(QString bestOfferCurrencyCode READ bestOfferCurrencyCode WRITE setBestOfferCurrencyCode NOTIFY
                   bestOfferCurrencyCodeChanged)
    // Bidding and time
    Q_PROPERTY(qint64 bidCount READ bidCount WRITE setBidCount NOTIFY bidCountChanged)
    Q_PROPERTY(bool reserveMet READ reserveMet WRITE setReserveMet NOTIFY reserveMetChanged)
    Q_PROPERTY(QString highBidderID READ highBidderID WRITE setHighBidderID NOTIFY highBidderIDChanged)
    Q_PROPERTY(QDateTime startTime READ startTime WRITE setStartTime NOTIFY startTimeChanged)
    Q_PROPERTY(QDateTime endTime READ endTime WRITE setEndTime NOTIFY endTimeChanged)
    // Seller, shipping and location
    Q_PROPERTY(QString sellerID READ sellerID WRITE setSellerID NOTIFY sellerIDChanged)
    Q_PROPERTY(qint64 sellerFeedback READ sellerFeedback WRITE setSellerFeedback NOTIFY sellerFeedbackChanged)
    Q_PROPERTY(float sellerPositiveFeedbackPercent READ sellerPositiveFeedbackPercent WRITE
                   setSellerPositiveFeedbackPercent NOTIFY sellerPositiveFeedbackPercentChanged)
    Q_PROPERTY(QDateTime sellerRegistrationDate READ sellerRegistrationDate WRITE setSellerRegistrationDate
                   NOTIFY sellerRegistrationDateChanged)
    Q_PROPERTY(bool topRatedSeller READ topRatedSeller WRITE setTopRatedSeller NOTIFY topRatedSellerChanged)
    Q_PROPERTY(QString sellerFeedbackRatingStar READ sellerFeedbackRatingStar WRITE
                   setSellerFeedbackRatingStar NOTIFY sellerFeedbackRatingStarChanged)
    Q_PROPERTY(float defaultShippingCost READ defaultShippingCost WRITE setDefaultShippingCost NOTIFY
                   defaultShippingCostChanged)
    Q_PROPERTY(QString defaultShippingCurrency READ defaultShippingCurrency WRITE setDefaultShippingCurrency
                   NOTIFY defaultShippingCurrencyChanged)
    Q_PROPERTY(qint64 handlingTime READ handlingTime WRITE setHandlingTime NOTIFY handlingTimeChanged)
    Q_PROPERTY(QString country READ country WRITE setCountry NOTIFY countryChanged)
    Q_PROPERTY(QString location READ location WRITE setLocation NOTIFY locationChanged)
    Q_PROPERTY(QString postalCode READ postalCode WRITE setPostalCode NOTIFY postalCodeChanged)
    // Pictures (RZCImage.h); the cards observe `images` and `galleryImage.path`.
    Q_PROPERTY(RZCImageList images READ images WRITE setImages NOTIFY imagesChanged)
    Q_PROPERTY(RZCImagePtr galleryImage READ galleryImage WRITE setGalleryImage NOTIFY galleryImageChanged)
    Q_PROPERTY(
        QString dealImageURLString READ dealImageURLString WRITE setDealImageURLString NOTIFY imagesChanged)
    Q_PROPERTY(QString firstImageUrl READ firstImageUrl)
    Q_PROPERTY(QStringList allImageUrls READ allImageUrls)
    Q_PROPERTY(QStringList allImageUrlsWithoutTheFirst READ allImageUrlsWithoutTheFirst)
    // Variations
    Q_PROPERTY(RZCVariationList variations READ variations WRITE setVariations NOTIFY variationsChanged)
    Q_PROPERTY(QVariantList variationSpecifics READ variationSpecifics WRITE setVariationSpecifics NOTIFY
                   variationSpecificsChanged)
    // Created with the item and filled in place; never replaced.
    Q_PROPERTY(RZCShippingSummaryPtr shippingSummary READ shippingSummary CONSTANT)
    Q_PROPERTY(RZCReturnPolicyPtr returnPolicy READ returnPolicy CONSTANT)

    // Derived; the price texts read it by name.
    Q_PROPERTY(float fixedOrBuyItNowPrice READ fixedOrBuyItNowPrice)

    // Display values that the detail pane's templates read by name.
    Q_PROPERTY(QString longTimeLeftString READ longTimeLeftString)
    Q_PROPERTY(QString timeLeftStringSeparatedWithColons READ timeLeftStringSeparatedWithColons)
    Q_PROPERTY(QString humanReadableEndTimeStringWithDay READ humanReadableEndTimeStringWithDay)
    Q_PROPERTY(QString humanReadableEndTimeStringWithAbbreviatedDay READ
                   humanReadableEndTimeStringWithAbbreviatedDay)
    Q_PROPERTY(QString humanReadableEndTimeString READ humanReadableEndTimeString)
    Q_PROPERTY(QString humanReadableStartTimeString READ humanReadableStartTimeString)
    Q_PROPERTY(
        QString humanReadableSellerPositiveFeedbackString READ humanReadableSellerPositiveFeedbackString)
    Q_PROPERTY(QString humanReadableRetailPrice READ humanReadableRetailPrice)
    Q_PROPERTY(
        QString humanReadableMinimumBidWithCurrencyString READ humanReadableMinimumBidWithCurrencyString)
    Q_PROPERTY(
        QString humanReadableRetailPriceWithCurrencyString READ humanReadableRetailPriceWithCurrencyString)
    Q_PROPERTY(QString humanReadableStartPrice READ humanReadableStartPrice)
    Q_PROPERTY(QString humanReadableSavingsRate READ humanReadableSavingsRate)
    Q_PROPERTY(QString humanReadableDefaultShippingCost READ humanReadableDefaultShippingCost)
    Q_PROPERTY(float pricePlusShipping READ pricePlusShipping)
    Q_PROPERTY(QString humanReadableSellerRegistrationDate READ humanReadableSellerRegistrationDate)
    Q_PROPERTY(QString sellerFeedbackRatingStarURL READ sellerFeedbackRatingStarURL)
    Q_PROPERTY(QString humanReadableHandlingTime READ humanReadableHandlingTime)
    Q_PROPERTY(QString humanReadableEstimatedDeliveryDate READ humanReadableEstimatedDeliveryDate)
    Q_PROPERTY(bool usesCalculatedShipping READ usesCalculatedShipping)
    Q_PROPERTY(QString locationString READ locationString)
    Q_PROPERTY(QString localizedPaymentMethods READ localizedPaymentMethods)
    Q_PROPERTY(bool hasSpecifics READ hasSpecifics)
    Q_PROPERTY(QVariantList displaySpecifics READ displaySpecifics)
    Q_PROPERTY(QString humanReadableDepositAmount READ humanReadableDepositAmount)
    Q_PROPERTY(bool allVariationsHaveSamePrice READ allVariationsHaveSamePrice)
    Q_PROPERTY(QString productDescription READ productDescription)
    Q_PROPERTY(QString askQuestionsURL READ askQuestionsURL)
    Q_PROPERTY(bool buySideBestOfferPending READ buySideBestOfferPending)
    Q_PROPERTY(bool buySideCounterOfferPending READ buySideCounterOfferPending)
    Q_PROPERTY(bool hasSellSidePendingBestOffers READ hasSellSidePendingBestOffers)
    Q_PROPERTY(bool isBeingSold READ isBeingSold)
    Q_PROPERTY(bool transactionForItemExists READ transactionForItemExists)
    Q_PROPERTY(float maximumBidForPreferredAccount READ maximumBidForPreferredAccount)

public:
    // Listing type codes (`listingType`).
    enum ListingType : qint64
    {
        ListingTypeUnknown = 0,
        ListingTypeAuction = 1,
        ListingTypeDutchAuction = 2,
        ListingTypeLiveAuction = 3,
        ListingTypeClassifiedAd = 4,
        ListingTypeStoreFixedPrice = 5,
        ListingTypePersonalOffer = 6,
        ListingTypeFixedPrice = 7,
        ListingTypeHalf = 8,
        ListingTypeLeadGeneration = 9,
        ListingTypeExpress = 10,
        ListingTypeCustomCode = 11
    };
    // Selling state codes (`sellingState`, `inferredSellingState`,
    // `effectiveSellingState`).
    enum SellingState : qint64
    {
        SellingStateUnknown = 0,
        SellingStateActive = 1,
        SellingStateCancelled = 2,
        SellingStateEnded = 3,
        SellingStateEndedWithSales = 4,
        SellingStateEndedWithoutSales = 5
    };

    // Zero, NO or null everywhere, with a new empty shipping summary (its
    // times -1) and return policy.
    RZCItem();
    ~RZCItem() override;
    RZCItem(const RZCItem&) = delete;
    RZCItem& operator=(const RZCItem&) = delete;

    // This item as a shared pointer (it is always owned by one).
    RZCItemPtr sharedItem();
    std::shared_ptr<const RZCItem> sharedItem() const;
    QString className() const override;
    QString description() const override;

    // --- Code tables (any thread; built once) ---

    // A Trading listing-type code or Finding listing type ("Chinese",
    // "FixedPriceItem", ...) -> its code; any other text and null give 0.
    static qint64 listingTypeForEBayListingTypeCode(const QString& code);
    // A listing duration code ("Days_7", "GTC", ...) -> days; -1 for "GTC",
    // "CustomCode", any other text and null.
    static qint64 durationForEBayDurationTypeCode(const QString& code);
    // The part of a storage key before the first "-" (the whole key without
    // one; null for null).
    static QString itemIDFromStorageKey(const QString& storageKey);

    // --- Identity ---

    // The stored item ID, else the item ID of the stored storage key.
    QString itemID() const override;
    void setItemID(const QString& itemID);
    // The stored storage key (set only for placeholder favourites), else
    // the item ID; a purchase transaction makes its own.
    virtual QString storageKey() const;
    void setStorageKey(const QString& storageKey);

    // --- Identity and listing ---
    QString site() const override { return read(m_site); }
    void setSite(const QString& v) { write(m_site, v, &RZCItem::siteChanged); }
    QString viewItemURL() const { return read(m_viewItemURL); }
    void setViewItemURL(const QString& v) { write(m_viewItemURL, v, &RZCItem::viewItemURLChanged); }
    QString productID() const { return read(m_productID); }
    void setProductID(const QString& v) { write(m_productID, v, &RZCItem::productIDChanged); }
    qint64 primaryCategoryID() const { return read(m_primaryCategoryID); }
    void setPrimaryCategoryID(qint64 v) { write(m_primaryCategoryID, v, &RZCItem::primaryCategoryIDChanged); }
    qint64 secondaryCategoryID() const { return read(m_secondaryCategoryID); }
    void setSecondaryCategoryID(qint64 v)
    {
        write(m_secondaryCategoryID, v, &RZCItem::secondaryCategoryIDChanged);
    }
    qint64 resultPage() const { return read(m_resultPage); }
    void setResultPage(qint64 v) { write(m_resultPage, v, &RZCItem::resultPageChanged); }
    qint64 listingType() const { return read(m_listingType); }
    void setListingType(qint64 v) { write(m_listingType, v, &RZCItem::listingTypeChanged); }
    qint64 sellingState() const { return read(m_sellingState); }
    void setSellingState(qint64 v) { write(m_sellingState, v, &RZCItem::sellingStateChanged); }
    qint64 quantity() const { return read(m_quantity); }
    void setQuantity(qint64 v) { write(m_quantity, v, &RZCItem::quantityChanged); }
    qint64 quantitySold() const { return read(m_quantitySold); }
    void setQuantitySold(qint64 v) { write(m_quantitySold, v, &RZCItem::quantitySoldChanged); }
    qint64 watchCount() const { return read(m_watchCount); }
    void setWatchCount(qint64 v) { write(m_watchCount, v, &RZCItem::watchCountChanged); }
    qint64 pageViews() const { return read(m_pageViews); }
    void setPageViews(qint64 v) { write(m_pageViews, v, &RZCItem::pageViewsChanged); }
    bool autoPay() const { return read(m_autoPay); }
    void setAutoPay(bool v) { write(m_autoPay, v, &RZCItem::autoPayChanged); }
    // The listing status of the last Trading answer said the listing ended
    // ("Completed" or "Ended"); an early end keeps its first end time.
    bool listingEnded() const { return read(m_listingEnded); }
    void setListingEnded(bool v) { write(m_listingEnded, v, &RZCItem::listingEndedChanged); }
    bool getSingleItemPerformed() const { return read(m_getSingleItemPerformed); }
    void setGetSingleItemPerformed(bool v) override
    {
        write(m_getSingleItemPerformed, v, &RZCItem::getSingleItemPerformedChanged);
    }
    bool isMotorsCarsAndTrucksListing() const { return read(m_isMotorsCarsAndTrucksListing); }
    void setIsMotorsCarsAndTrucksListing(bool v)
    {
        write(m_isMotorsCarsAndTrucksListing, v, &RZCItem::isMotorsCarsAndTrucksListingChanged);
    }

    // --- Texts ---
    QString title() const { return read(m_title); }
    void setTitle(const QString& v) { write(m_title, v, &RZCItem::titleChanged); }
    QString subtitle() const { return read(m_subtitle); }
    void setSubtitle(const QString& v) { write(m_subtitle, v, &RZCItem::subtitleChanged); }
    QString itemDescription() const { return read(m_itemDescription); }
    void setItemDescription(const QString& v)
    {
        write(m_itemDescription, v, &RZCItem::itemDescriptionChanged);
    }
    QString conditionName() const { return read(m_conditionName); }
    void setConditionName(const QString& v) { write(m_conditionName, v, &RZCItem::conditionNameChanged); }
    QString conditionDescription() const { return read(m_conditionDescription); }
    void setConditionDescription(const QString& v)
    {
        write(m_conditionDescription, v, &RZCItem::conditionDescriptionChanged);
    }
    QVariantList specifics() const { return read(m_specifics); }
    void setSpecifics(const QVariantList& v) { write(m_specifics, v, &RZCItem::specificsChanged); }
    QString paymentMethods() const { return read(m_paymentMethods); }
    void setPaymentMethods(const QString& v) { write(m_paymentMethods, v, &RZCItem::paymentMethodsChanged); }

    // --- Prices and offers ---
    float currentPrice() const { return read(m_currentPrice); }
    void setCurrentPrice(float v) { write(m_currentPrice, v, &RZCItem::currentPriceChanged); }
    float minimumToBid() const { return read(m_minimumToBid); }
    void setMinimumToBid(float v) { write(m_minimumToBid, v, &RZCItem::minimumToBidChanged); }
    QString currency() const { return read(m_currency); }
    void setCurrency(const QString& v) { write(m_currency, v, &RZCItem::currencyChanged); }
    float buyItNowPrice() const { return read(m_buyItNowPrice); }
    void setBuyItNowPrice(float v) { write(m_buyItNowPrice, v, &RZCItem::buyItNowPriceChanged); }
    float convertedCurrentPrice() const { return read(m_convertedCurrentPrice); }
    void setConvertedCurrentPrice(float v)
    {
        write(m_convertedCurrentPrice, v, &RZCItem::convertedCurrentPriceChanged);
    }
    float convertedBuyItNowPrice() const { return read(m_convertedBuyItNowPrice); }
    void setConvertedBuyItNowPrice(float v)
    {
        write(m_convertedBuyItNowPrice, v, &RZCItem::convertedBuyItNowPriceChanged);
    }
    QString convertedCurrency() const { return read(m_convertedCurrency); }
    void setConvertedCurrency(const QString& v)
    {
        write(m_convertedCurrency, v, &RZCItem::convertedCurrencyChanged);
    }
    float startPrice() const { return read(m_startPrice); }
    void setStartPrice(float v) { write(m_startPrice, v, &RZCItem::startPriceChanged); }
    QString startPriceCurrency() const { return read(m_startPriceCurrency); }
    void setStartPriceCurrency(const QString& v)
    {
        write(m_startPriceCurrency, v, &RZCItem::startPriceCurrencyChanged);
    }
    float retailPrice() const { return read(m_retailPrice); }
    void setRetailPrice(float v) { write(m_retailPrice, v, &RZCItem::retailPriceChanged); }
    float savingsRate() const { return read(m_savingsRate); }
    void setSavingsRate(float v) { write(m_savingsRate, v, &RZCItem::savingsRateChanged); }
    bool bestOfferEnabled() const { return read(m_bestOfferEnabled); }
    void setBestOfferEnabled(bool v) { write(m_bestOfferEnabled, v, &RZCItem::bestOfferEnabledChanged); }
    float bestOfferAmount() const { return read(m_bestOfferAmount); }
    void setBestOfferAmount(float v) { write(m_bestOfferAmount, v, &RZCItem::bestOfferAmountChanged); }
    QString bestOfferStatus() const { return read(m_bestOfferStatus); }
    void setBestOfferStatus(const QString& v)
    {
        write(m_bestOfferStatus, v, &RZCItem::bestOfferStatusChanged);
    }
    QString bestOfferCurrencyCode() const { return read(m_bestOfferCurrencyCode); }
    void setBestOfferCurrencyCode(const QString& v)
    {
        write(m_bestOfferCurrencyCode, v, &RZCItem::bestOfferCurrencyCodeChanged);
    }

    // --- Bidding and time ---
    qint64 bidCount() const { return read(m_bidCount); }
    void setBidCount(qint64 v) { write(m_bidCount, v, &RZCItem::bidCountChanged); }
    bool reserveMet() const { return read(m_reserveMet); }
    void setReserveMet(bool v) { write(m_reserveMet, v, &RZCItem::reserveMetChanged); }
    QString highBidderID() const { return read(m_highBidderID); }
    void setHighBidderID(const QString& v) { write(m_highBidderID, v, &RZCItem::highBidderIDChanged); }
    QDateTime startTime() const { return read(m_startTime); }
    void setStartTime(const QDateTime& v) { write(m_startTime, v, &RZCItem::startTimeChanged); }
    QDateTime endTime() const override { return read(m_endTime); }
    void setEndTime(const QDateTime& v) override { write(m_endTime, v, &RZCItem::endTimeChanged); }

    // --- Seller, shipping and location ---
    QString sellerID() const { return read(m_sellerID); }
    void setSellerID(const QString& v) { write(m_sellerID, v, &RZCItem::sellerIDChanged); }
    qint64 sellerFeedback() const { return read(m_sellerFeedback); }
    void setSellerFeedback(qint64 v) { write(m_sellerFeedback, v, &RZCItem::sellerFeedbackChanged); }
    float sellerPositiveFeedbackPercent() const { return read(m_sellerPositiveFeedbackPercent); }
    void setSellerPositiveFeedbackPercent(float v)
    {
        write(m_sellerPositiveFeedbackPercent, v, &RZCItem::sellerPositiveFeedbackPercentChanged);
    }
    QDateTime sellerRegistrationDate() const { return read(m_sellerRegistrationDate); }
    void setSellerRegistrationDate(const QDateTime& v)
    {
        write(m_sellerRegistrationDate, v, &RZCItem::sellerRegistrationDateChanged);
    }
    bool topRatedSeller() const { return read(m_topRatedSeller); }
    void setTopRatedSeller(bool v) { write(m_topRatedSeller, v, &RZCItem::topRatedSellerChanged); }
    QString sellerFeedbackRatingStar() const { return read(m_sellerFeedbackRatingStar); }
    void setSellerFeedbackRatingStar(const QString& v)
    {
        write(m_sellerFeedbackRatingStar, v, &RZCItem::sellerFeedbackRatingStarChanged);
    }
    float defaultShippingCost() const { return read(m_defaultShippingCost); }
    void setDefaultShippingCost(float v)
    {
        write(m_defaultShippingCost, v, &RZCItem::defaultShippingCostChanged);
    }
    QString defaultShippingCurrency() const { return read(m_defaultShippingCurrency); }
    void setDefaultShippingCurrency(const QString& v)
    {
        write(m_defaultShippingCurrency, v, &RZCItem::defaultShippingCurrencyChanged);
    }
    qint64 handlingTime() const { return read(m_handlingTime); }
    void setHandlingTime(qint64 v) { write(m_handlingTime, v, &RZCItem::handlingTimeChanged); }
    QString country() const { return read(m_country); }
    void setCountry(const QString& v) { write(m_country, v, &RZCItem::countryChanged); }
    QString location() const { return read(m_location); }
    void setLocation(const QString& v) { write(m_location, v, &RZCItem::locationChanged); }
    QString postalCode() const { return read(m_postalCode); }
    void setPostalCode(const QString& v) { write(m_postalCode, v, &RZCItem::postalCodeChanged); }

    // --- Pictures (RZCItemImages.cpp) ---
    // The listing's pictures in order; empty until the first is added.
    RZCImageList images() const { return read(m_images); }
    void setImages(const RZCImageList& v) { write(m_images, v, &RZCItem::imagesChanged); }
    // The gallery (thumbnail) picture; null when none.
    RZCImagePtr galleryImage() const { return read(m_galleryImage); }
    void setGalleryImage(const RZCImagePtr& v) { write(m_galleryImage, v, &RZCItem::galleryImageChanged); }
    // Some picture in `images` has exactly this URL.
    bool hasImageWithURL(const QString& url) const;
    // Main thread: appends a new picture, gives it the URL (which links it
    // to a file already cached for it) and then the flag.
    void addImageObjectWithURLString(const QString& url, bool fromEbayPictureDetails);
    // The URL of the last picture; null without pictures.
    QString dealImageURLString() const;
    // Main thread: adds the URL as a picture from the picture details unless
    // the item has it already; nothing is ever removed or replaced.
    void setDealImageURLString(const QString& url);
    // File URL texts of the item's cached pictures, in picture order, from
    // the picture index: the first (null when none), all, and all without
    // the first when there are at least two. Any thread.
    QString firstImageUrl() const;
    QStringList allImageUrls() const;
    QStringList allImageUrlsWithoutTheFirst() const;

    // --- Variations ---
    RZCVariationList variations() const { return read(m_variations); }
    void setVariations(const RZCVariationList& v) { write(m_variations, v, &RZCItem::variationsChanged); }
    QVariantList variationSpecifics() const { return read(m_variationSpecifics); }
    void setVariationSpecifics(const QVariantList& v)
    {
        write(m_variationSpecifics, v, &RZCItem::variationSpecificsChanged);
    }

    // --- Parts ---
    RZCShippingSummaryPtr shippingSummary() const { return m_shippingSummary; }
    RZCReturnPolicyPtr returnPolicy() const { return m_returnPolicy; }
    // The shipping summary is `available` (main thread: it reads the
    // preferences).
    bool shippingSummaryAvailable() const override;

    // --- Derived state (from the fields and qv::now()) ---

    // quantity - quantitySold; not clamped.
    qint64 quantityLeft() const;
    // The end lies strictly before now, the listing's status says it ended
    // (`listingEnded`, or a stored selling state past active), or it is sold
    // out.
    bool isExpired() const;
    // A fixed-price listing with a known quantity (above 0) of which nothing
    // is left. An auction's quantity sold counts its winning bid, not units
    // gone, and a quantity never set is unknown: neither is sold out.
    bool isSoldOut() const;
    // The start lies in the future.
    bool isScheduled() const;
    bool isFixedPriceItem() const; // listing type 5 or 7
    bool isClassifiedAd() const;   // listing type 9
    bool hasBuyItNowPrice() const; // buy-it-now price above 0.001
    // Not expired, and a fixed-price item or one with a buy-it-now price.
    bool buyItNowAvailable() const;
    // The current price of a fixed-price item, else the buy-it-now price.
    float fixedOrBuyItNowPrice() const;
    bool isDealItem() const;
    // 1 while not expired; else 3 without a description; else 4 when
    // something sold (or a bid met the reserve); else 5.
    qint64 inferredSellingState() const;
    // A stored state above 1 (cancelled, ended), else the inferred state.
    qint64 effectiveSellingState() const;
    virtual bool isItemTransaction() const;
    // Answered from the shared item store (main thread). Won: an item or
    // purchase of this item ID is in "Won". Watched: the item ID is a key of
    // "Active", "Expired", "Won" or "Lost". NO without an item ID.
    virtual bool isWon() const;
    bool isWatched() const;
    // The shared item store holds a purchase transaction of this item ID.
    bool transactionForItemExists() const;

    // --- Maximum bids per account (any thread, under the item's lock) ---

    // Assertion "Invalid parameter not satisfying: inAccountID" for an empty
    // account ID. A stored amount is replaced, larger or smaller.
    void setMaximumBid(float amount, const QString& accountID);
    // 0 without an entry.
    float maximumBidForAccountID(const QString& accountID) const;
    // The accounts with an entry, in no set order.
    QStringList maximumBidAccountIDs() const;

    // --- Watch list (main thread) ---

    // The item is a favourite from the My eBay lists of that account's user
    // (an empty ID: the default account).
    bool isOnEbayWatchlistForAccountID(const QString& accountID) const;
    // With an item ID and an account signed in: starts the watch-list call
    // for the account with the item ID; otherwise nothing.
    void addToEbayWatchlistForAccountID(const QString& accountID);
    // Likewise, then the favourite no longer counts as from My eBay (when it
    // came from that account's lists).
    void removeFromEbayWatchlistForAccountID(const QString& accountID);
    // The current locale's symbol for the item's currency; "" without one.
    QString currencySymbolString() const;

    // --- Formatters (main thread; cached per thread, see RZCItemFormatters.h) ---

    // Assertion "Must be on main thread" elsewhere. With abbreviation the
    // long day and month names become short ones ("MMMM" -> "MMM", "EEEE"
    // -> "EEE"), also with relative formatting (which logs a warning).
    static RZCDateFormatter& dateTimeFormatterWithDateStyle(MVDateStyle dateStyle, MVDateStyle timeStyle,
                                                            bool relativeDateFormatting,
                                                            bool abbreviateDayAndMonth);
    static RZCDateFormatter& dateTimeFormatter(); // medium date, medium time
    static RZCDateFormatter& dateFormatter();     // medium date
    static RZCDateFormatter& timeFormatter();     // medium time
    // The currency style of the code; a null code: two decimals, no currency.
    static const RZCNumberFormatter& numberFormatterForCurrency(const QString& currencyCode);
    static RZCCalendar& cachedCalendarForCalculations();
    // The URL format under the key in our "eBayURLs.plist"; null when absent.
    static QString ebayURLForKey(const QString& key);
    // An account is signed in and its user name is the given one.
    static bool signedInUsernameIsEqualToUsername(const QString& username);

    // --- Time left and times ---

    // Seconds from now to the end (negative after it; 0 without an end).
    double timeLeft() const;
    void setTimeLeftString(const QString&) {}
    // "?" without an end; after the end "-" (or "-- <separator>--") unless
    // the time since the end is asked for, which reads "<text> ago". The
    // text shows the two largest units: "2d 5h", "2 days 5 hours".
    QString timeLeftWithSeparator(const QString& separator, bool longNames,
                                  bool showTimeSinceEnd = false) const;
    QString timeLeftString() const;
    QString longTimeLeftString() const;
    QString timeLeftStringSeparatedWithColons() const;
    QString timeLeftStringShowingTimeSinceEnd() const;
    QString humanReadableEndTimeStringWithDay() const;
    QString humanReadableEndTimeStringWithAbbreviatedDay() const;
    QString humanReadableEndTimeString() const;
    QString humanReadableEndTimeStringDateComponentWithDay() const;
    QString humanReadableEndTimeStringDateComponentWithAbbreviatedDay() const;
    QString humanReadableEndTimeStringDateComponent() const;
    QString humanReadableEndTimeStringTimeComponent() const;
    QString humanReadableStartTimeString() const;

    // --- Prices ---

    // The value of the property named key, with numberFormatterForCurrency()
    // of the currency. Assertion "Invalid parameter not satisfying: 0 <
    // [inKey length]" for an empty key.
    QString humanReadableStringForNumberKey(const QString& key, const QString& currencyCode) const;
    QString humanReadableStringForNumberKey(const QString& key) const;
    QString humanReadableStringWithCurrencyForNumberKey(const QString& key) const;
    QString humanReadableMinimumBidString() const;
    QString humanReadableBuyItNowPriceString() const;
    QString humanReadableCurrentPriceString() const;
    QString humanReadableSellerPositiveFeedbackString() const;
    QString humanReadableRetailPrice() const;
    QString humanReadableMinimumBidWithCurrencyString() const;
    QString humanReadableCurrentPriceWithCurrencyString() const;
    QString humanReadableRetailPriceWithCurrencyString() const;
    QString humanReadableStartPrice() const;
    QString humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(qint64 quantity) const;
    QString humanReadableCurrencyStringFromNumber(double number) const;
    QString humanReadableSavingsRate() const;
    QString humanReadableDefaultShippingCost() const;
    float pricePlusShipping() const;
    // The largest maximum bid over preferredAccountIDs(), at least 0.
    float highestMaximumBid() const;

    // --- Seller, shipping, location, payment ---

    QString humanReadableSellerRegistrationDate() const;
    // The file URL of our star picture for the seller's feedback star; null
    // for "None" and for a name that is no star of ours.
    QString sellerFeedbackRatingStarURL() const;
    QString humanReadableHandlingTime() const;
    QString humanReadableEstimatedDeliveryDate() const;
    QString shippingString() const;
    bool usesCalculatedShipping() const;
    // "Berlin (10115), DE"; "" with nothing known.
    QString locationString() const;
    QString localizedPaymentMethods() const;

    // --- Specifics and variations ---

    bool hasSpecifics() const;
    QVariantList displaySpecifics() const;
    QString depositType() const;
    QString humanReadableDepositAmount() const;
    bool hasVariations() const;
    bool allVariationsHaveSamePrice() const;
    // The variations with a single-valued specific name = value; empty for
    // a null name or value.
    RZCVariationList allVariationsMatchingName(const QString& name, const QString& value) const;
    // The first variation whose single-valued specifics all match the
    // selection (name -> value), at least one of them; null when none.
    Q_INVOKABLE RZCVariationPtr variationForSelectedSpecifics(const QVariantMap& selection) const;
    QString itemsAvailableString() const;

    // --- Links, offers, bidders, accounts ---

    // The product store's description of `productID` on the item's site;
    // null when none is held.
    QString productDescription() const;
    QString askQuestionsURL() const;
    bool buySideBestOfferPending() const;
    bool buySideCounterOfferPending() const;
    // The pending offers made on this item as the user's own listing (the
    // best-offer store's for the item ID).
    QList<std::shared_ptr<EBayBestOfferType>> sellSidePendingBestOffers() const;
    bool hasSellSidePendingBestOffers() const;
    bool isBeingWon() const;
    Q_INVOKABLE bool isBeingWonByUsername(const QString& username) const;
    bool isBeingSold() const;
    bool isBeingSoldByUsername(const QString& username) const;
    // Null while signed out; the default account when it holds a maximum
    // bid or none holds one; else the first bidding account by ID.
    QString preferredAccountID() const;
    float maximumBidForPreferredAccount() const;
    // The accounts with a maximum bid, else the default account alone.
    QStringList preferredAccountIDs() const;
    // Of the accounts holding a maximum bid, the first whose eBay user is
    // the given one; null when none.
    QString accountIDForHighBidderID(const QString& ebayUserID) const;
    std::shared_ptr<RZCAccount> accountForHighBidderID(const QString& ebayUserID) const;

signals:
    void itemIDChanged();
    void storageKeyChanged();
    void siteChanged();
    void viewItemURLChanged();
    void productIDChanged();
    void primaryCategoryIDChanged();
    void secondaryCategoryIDChanged();
    void resultPageChanged();
    void listingTypeChanged();
    void sellingStateChanged();
    void quantityChanged();
    void quantitySoldChanged();
    void watchCountChanged();
    void pageViewsChanged();
    void autoPayChanged();
    void listingEndedChanged();
    void getSingleItemPerformedChanged();
    void isMotorsCarsAndTrucksListingChanged();
    void titleChanged();
    void subtitleChanged();
    void itemDescriptionChanged();
    void conditionNameChanged();
    void conditionDescriptionChanged();
    void specificsChanged();
    void paymentMethodsChanged();
    void currentPriceChanged();
    void minimumToBidChanged();
    void currencyChanged();
    void buyItNowPriceChanged();
    void convertedCurrentPriceChanged();
    void convertedBuyItNowPriceChanged();
    void convertedCurrencyChanged();
    void startPriceChanged();
    void startPriceCurrencyChanged();
    void retailPriceChanged();
    void savingsRateChanged();
    void bestOfferEnabledChanged();
    void bestOfferAmountChanged();
    void bestOfferStatusChanged();
    void bestOfferCurrencyCodeChanged();
    void bidCountChanged();
    void reserveMetChanged();
    void highBidderIDChanged();
    void startTimeChanged();
    void endTimeChanged();
    void sellerIDChanged();
    void sellerFeedbackChanged();
    void sellerPositiveFeedbackPercentChanged();
    void sellerRegistrationDateChanged();
    void topRatedSellerChanged();
    void sellerFeedbackRatingStarChanged();
    void defaultShippingCostChanged();
    void defaultShippingCurrencyChanged();
    void handlingTimeChanged();
    void countryChanged();
    void locationChanged();
    void postalCodeChanged();
    void imagesChanged();
    void galleryImageChanged();
    void variationsChanged();
    void variationSpecificsChanged();

protected:
    // Reads and writes of one field under the item's lock; write() signals
    // a change after letting go of the lock.
    template <typename T> T read(const T& field) const
    {
        std::lock_guard lock(m_lock);
        return field;
    }
    template <typename T, typename Owner> void write(T& field, const T& value, void (Owner::*changed)())
    {
        {
            std::lock_guard lock(m_lock);
            if (field == value)
                return;
            field = value;
        }
        (static_cast<Owner*>(this)->*changed)();
    }

    mutable std::mutex m_lock;

private:
    QString m_itemID;
    QString m_storageKey;
    // Identity and listing
    QString m_site;
    QString m_viewItemURL;
    QString m_productID;
    qint64 m_primaryCategoryID = 0;
    qint64 m_secondaryCategoryID = 0;
    qint64 m_resultPage = 0;
    qint64 m_listingType = 0;
    qint64 m_sellingState = 0;
    qint64 m_quantity = 0;
    qint64 m_quantitySold = 0;
    qint64 m_watchCount = 0;
    qint64 m_pageViews = 0;
    bool m_autoPay = false;
    bool m_listingEnded = false;
    bool m_getSingleItemPerformed = false;
    bool m_isMotorsCarsAndTrucksListing = false;
    // Texts
    QString m_title;
    QString m_subtitle;
    QString m_itemDescription;
    QString m_conditionName;
    QString m_conditionDescription;
    QVariantList m_specifics;
    QString m_paymentMethods;
    // Prices and offers
    float m_currentPrice = 0;
    float m_minimumToBid = 0;
    QString m_currency;
    float m_buyItNowPrice = 0;
    float m_convertedCurrentPrice = 0;
    float m_convertedBuyItNowPrice = 0;
    QString m_convertedCurrency;
    float m_startPrice = 0;
    QString m_startPriceCurrency;
    float m_retailPrice = 0;
    float m_savingsRate = 0;
    bool m_bestOfferEnabled = false;
    float m_bestOfferAmount = 0;
    QString m_bestOfferStatus;
    QString m_bestOfferCurrencyCode;
    // Bidding and time
    qint64 m_bidCount = 0;
    bool m_reserveMet = false;
    QString m_highBidderID;
    QDateTime m_startTime;
    QDateTime m_endTime;
    // Seller, shipping and location
    QString m_sellerID;
    qint64 m_sellerFeedback = 0;
    float m_sellerPositiveFeedbackPercent = 0;
    QDateTime m_sellerRegistrationDate;
    bool m_topRatedSeller = false;
    QString m_sellerFeedbackRatingStar;
    float m_defaultShippingCost = 0;
    QString m_defaultShippingCurrency;
    qint64 m_handlingTime = 0;
    QString m_country;
    QString m_location;
    QString m_postalCode;
    // Pictures
    RZCImageList m_images;
    RZCImagePtr m_galleryImage;
    // Variations
    RZCVariationList m_variations;
    QVariantList m_variationSpecifics;
    const RZCShippingSummaryPtr m_shippingSummary;
    const RZCReturnPolicyPtr m_returnPolicy;
    // Account ID -> maximum bid; made on first use, only under m_lock.
    std::unique_ptr<QHash<QString, float>> m_maximumBidPerAccount;
};
