// Hand-written additions to the Shopping records: error look-ups, catalogue
// product identifiers, shipping errors and the Motors category paths.
#include <xml-services/schema/Shopping.h>

namespace {

// A missing list and an empty one both answer null, so the getters below have one pointer to test
// before they read a field.
std::shared_ptr<ESErrorType> firstError(const ESAbstractResponseType& response)
{
    const auto& errors = response.errorss();
    if (!errors || errors->isEmpty())
        return nullptr;
    return errors->objectAt<ESErrorType>(0);
}

// The look-ups never answer a null text: callers take its length.
QString nonNull(const QString& s)
{
    // A QString can be null or merely empty. The empty literal gives a text of length 0 that is
    // not null; other text passes through unchanged.
    return s.isNull() ? QString(QLatin1String("")) : s;
}

} // namespace

bool ESAbstractResponseType::hasError() const
{
    // An entry of whatever severity counts, so this can be true while isFailedAnswer is false, for
    // instance with an Ack of Warning.
    return errorss() && !errorss()->isEmpty();
}

QString ESAbstractResponseType::firstErrorMessage() const
{
    const auto e = firstError(*this);
    // No error at all and an error without a long message both give an empty text; hasError tells
    // the two apart.
    return nonNull(e ? e->longMessage() : QString());
}

QString ESAbstractResponseType::firstShortErrorMessage() const
{
    const auto e = firstError(*this);
    return nonNull(e ? e->shortMessage() : QString());
}

QString ESAbstractResponseType::firstErrorCode() const
{
    const auto e = firstError(*this);
    return nonNull(e ? e->errorCode() : QString());
}

// The first entry in list order whose severity equals the argument exactly, case included,
// decides. If it has no long message the answer is empty, and later entries of that severity are
// not tried.
QString ESAbstractResponseType::firstErrorMessageForSeverityCode(const QString& severityCode) const
{
    if (const auto& errors = errorss()) {
        for (qsizetype i = 0; i < errors->count(); ++i) {
            const auto e = errors->objectAt<ESErrorType>(i);
            if (e && e->severityCode() == severityCode)
                return nonNull(e->longMessage());
        }
    }
    return QString(QLatin1String(""));
}

// PartialFailure is the one value the argument affects: it fails with false and passes with true.
// A missing or unknown Ack matches none of the texts and so counts as failed.
bool ESAbstractResponseType::isFailedAnswer(bool partialFailureAccepted) const
{
    // Judged by the Ack alone: a failure stays one when it carries no message.
    const QString& a = ack();
    if (a == QLatin1String("Success") || a == QLatin1String("Warning"))
        return false;
    return !(partialFailureAccepted && a == QLatin1String("PartialFailure"));
}

std::shared_ptr<ESCatalogProductType> ESCatalogProductType::catalogProductTypeWithProductID(const QString& productID)
{
    auto identifier = ESProductIDType::productIDType();
    // This is the type referenceProductID looks for, so both places must keep the same spelling.
    identifier->setType(QStringLiteral("Reference"));
    identifier->setContents(productID);
    auto product = catalogProductType();
    product->addProductID(identifier);
    return product;
}

// Null entries are skipped and the first entry of the type wins; the comparison is case-sensitive.
std::shared_ptr<ESProductIDType> ESCatalogProductType::productIDTypeForCode(const QString& code) const
{
    if (const auto& ids = productIDs()) {
        for (qsizetype i = 0; i < ids->count(); ++i) {
            auto id = ids->objectAt<ESProductIDType>(i);
            if (id && id->type() == code)
                return id;
        }
    }
    return nullptr;
}

// Unlike the error getters above, this answers a null text when no entry has the code.
QString ESCatalogProductType::productIDForCode(const QString& code) const
{
    const auto id = productIDTypeForCode(code);
    return id ? id->contents() : QString();
}

QString ESCatalogProductType::referenceProductID() const
{
    return productIDForCode(QStringLiteral("Reference"));
}

// The order of the codes is their priority: with an empty ISBN entry and a UPC of "0123" the
// answer is "0123". Within one code only the first entry is read.
QString ESCatalogProductType::barcode() const
{
    // An entry without text does not end the search.
    for (const char* code : {"ISBN", "EAN", "UPC", "MPN"}) {
        const QString text = productIDForCode(QLatin1String(code));
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

bool ESErrorType::hasShippingErrorForItemID(const QString& itemID) const
{
    // Other error codes answer false even when a parameter holds the item ID. The codes are
    // compared as text, not as numbers.
    if (errorCode() != QLatin1String("10.94") && errorCode() != QLatin1String("10.93"))
        return false;
    if (const auto& params = errorParameterss()) {
        for (qsizetype i = 0; i < params->count(); ++i) {
            const auto p = params->objectAt<ESErrorParameterType>(i);
            // Qt treats a null and an empty string as equal, so without the null test a parameter
            // lacking a value would match an empty item ID.
            if (p && !p->value().isNull() && p->value() == itemID)
                return true;
        }
    }
    return false;
}

bool ESSimpleItemType::isMotorsCarsAndTrucksListing() const
{
    const QString& path = primaryCategoryIDPath();
    // The closing colon keeps longer IDs out: "6000:60010:5" does not match. A path that stops at
    // "6000:6001" does not match either, as something must follow the second ID.
    return path.startsWith(QLatin1String("6000:6001:")) || path.startsWith(QLatin1String("6000:6024:"));
}

QString ESSimpleItemType::displayTitleFromMotorsListing() const
{
    const auto specifics = itemSpecifics();
    if (!specifics || !specifics->nameValueLists())
        return QString();
    const auto& lists = specifics->nameValueLists();
    for (qsizetype i = 0; i < lists->count(); ++i) {
        const auto list = lists->objectAt<ESNameValueListType>(i);
        if (!list || list->name() != QLatin1String("SubTitle"))
            continue;
        // Only the first list of that name counts.
        if (!list->values() || list->values()->isEmpty())
            return QString();
        // A title "Coupe" with a first value "V8" gives "Coupe V8". The other exits answer a null
        // text rather than the bare title, so the caller has to fall back itself.
        return title() + QLatin1Char(' ') + list->values()->stringAt(0);
    }
    return QString();
}
