// The response base's error helpers and the conversion of Shopping answers.
#include <trading-records/schema/EBayRecords.h>

namespace {

// The first error of the list, of either family: Shopping errors answer the
// same field names as Trading errors.
MVGeneratedObjectPtr firstError(const EBayAbstractResponseType& r)
{
    const MVArrayPtr& errors = r.errorss();
    // A missing list and an empty one both give a null pointer.
    if (!errors || errors->isEmpty())
        return {};
    return errors->objectAt(0);
}

// Reads by key, so one function serves the error records of both families. Without errors it
// returns at the first test; a null first entry or a missing field gives a null string.
QString firstErrorField(const EBayAbstractResponseType& r, const char* key)
{
    if (!r.hasError())
        return QStringLiteral("");
    const MVGeneratedObjectPtr e = firstError(r);
    if (!e)
        return QString();
    const QVariant v = e->valueForKey(QLatin1String(key));
    return v.isValid() ? v.toString() : QString();
}

} // namespace

// Turns this answer into a failed one, for errors that did not come as a record from the service.
// The message goes into the short and the long text, because firstErrorMessage() reads only the
// long one.
void EBayAbstractResponseType::fillWithErrorMessage(const QString& message, const QString& code)
{
    auto error = EBayErrorType::errorType();
    setAck(QStringLiteral("Failure"));
    error->setShortMessage(message);
    error->setLongMessage(message);
    error->setErrorCode(code);
    error->setErrorClassification(QStringLiteral("RequestError"));
    error->setSeverityCode(QStringLiteral("Error"));
    // A new list replaces the old one instead of growing it, since the old one may be shared with
    // a Shopping answer (see initWithShoppingAPIResponse).
    auto list = std::make_shared<MVArray>();
    list->append(MVGeneratedObjectPtr(error));
    setErrorss(list);
}

std::shared_ptr<EBayAbstractResponseType> EBayAbstractResponseType::responseWithErrorMessage(const QString& message,
                                                                                           const QString& code)
{
    // The explicit type argument picks the template of the same name; without it this function
    // would call itself.
    return responseWithErrorMessage<EBayAbstractResponseType>(message, code);
}

// Looks at the list only, not at the ack: an answer with "Warning" and one entry counts as having
// an error.
bool EBayAbstractResponseType::hasError() const
{
    return errorss() && errorss()->count() > 0;
}

QString EBayAbstractResponseType::firstErrorSeverityCode() const
{
    return firstErrorField(*this, "severityCode");
}

QString EBayAbstractResponseType::firstErrorMessage() const
{
    return firstErrorField(*this, "longMessage");
}

QString EBayAbstractResponseType::firstErrorCode() const
{
    return firstErrorField(*this, "errorCode");
}

bool EBayAbstractResponseType::initWithShoppingAPIResponse(const MVGeneratedObject& shoppingResponse)
{
    const QString ack = shoppingResponse.valueForKey(QStringLiteral("ack")).toString();
    // Only these four values are copied. With any other text, or none, the ack stays as it was
    // before the call.
    for (const char* known : {"Success", "Warning", "Failure", "PartialFailure"}) {
        if (ack == QLatin1String(known)) {
            setAck(ack);
            break;
        }
    }
    // The same list object: the converted answer reports the Shopping errors.
    setErrorss(shoppingResponse.valueForKey(QStringLiteral("errorss")).value<MVArrayPtr>());
    setTimestamp(shoppingResponse.valueForKey(QStringLiteral("timestamp")).toDateTime());
    return true;
}

// Takes over ack, errors and time first, then the item.
bool EBayGetItemResponseType::initWithGetSingleItemResponse(const MVGeneratedObject& shoppingResponse)
{
    if (!initWithShoppingAPIResponse(shoppingResponse))
        return false;
    // Gives null when the answer holds no item or something other than a generated record. The
    // result is still true, so a caller must check the item itself.
    auto item = std::dynamic_pointer_cast<MVGeneratedObject>(
        qv::objectFromVariant(shoppingResponse.valueForKey(QStringLiteral("item"))));
    setItemRecord(item);
    return true;
}
