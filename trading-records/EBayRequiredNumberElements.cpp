// Numbers and Booleans that records write even when they are zero or false.
#include <trading-records/schema/EBayRecords.h>

// An Include of NO must reach the service: without it an exclusion goes out as
// an empty element, which excludes nothing.
std::optional<QStringList> EBayItemListCustomizationType::requiredNumberElements() const
{
    return QStringList{QStringLiteral("Include")};
}

std::optional<QStringList> EBayMyeBaySelectionType::requiredNumberElements() const
{
    return QStringList{QStringLiteral("Include")};
}

std::optional<QStringList> EBayBestOfferDetailsType::requiredNumberElements() const
{
    return QStringList{QStringLiteral("BestOfferEnabled")};
}

std::optional<QStringList> EBayProductListingDetailsType::requiredNumberElements() const
{
    return QStringList{QStringLiteral("UseStockPhotoURLAsGallery"), QStringLiteral("IncludeStockPhotoURL"),
                       QStringLiteral("IncludeeBayProductDetails")};
}

std::optional<QStringList> EBayShippingDetailsType::requiredNumberElements() const
{
    return QStringList{QStringLiteral("GlobalShipping")};
}

std::optional<QStringList> EBayVariationType::requiredNumberElements() const
{
    return QStringList{QStringLiteral("Quantity")};
}

std::optional<QStringList> EBayVATDetailsType::requiredNumberElements() const
{
    return QStringList{QStringLiteral("VATPercent")};
}
