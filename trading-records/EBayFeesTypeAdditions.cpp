// Fee look-up by name in the fee list of the listing calls' answers.
#include <trading-records/schema/EBayRemainderRecords.h>

std::shared_ptr<EBayAmountType> EBayFeesType::feeAmountWithName(const QString& name) const
{
    if (name.isNull() || !fees())
        return nullptr;
    const MVArrayPtr& list = fees();
    for (qsizetype i = 0; i < list->count(); ++i) {
        const auto fee = list->objectAt<EBayFeeType>(i);
        // Exact text, case and blanks included; the first match decides.
        if (fee && !fee->name().isNull() && fee->name() == name)
            return fee->fee();
    }
    return nullptr;
}

// The amount's own value, so that a missing fee is told apart from a fee of 0.
std::optional<double> EBayFeesType::feeWithName(const QString& name) const
{
    const auto amount = feeAmountWithName(name);
    if (!amount || !amount->contentsRef().isValid())
        return std::nullopt;
    return MVGeneratedObject::doubleValue(amount->contentsRef());
}

std::optional<double> EBayFeesType::listingFee() const
{
    return feeWithName(QStringLiteral("ListingFee"));
}

std::optional<double> EBayFeesType::insertionFee() const
{
    return feeWithName(QStringLiteral("InsertionFee"));
}
