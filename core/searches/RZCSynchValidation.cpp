/*
 * Tests records for merging: the read-mark and favourite checks run the basic check first, so a
 * null record stops there and its payload is not touched.
 */
#include "RZCSynchValidation.h"

#include "RZCSynchable.h"

bool RZCSynchValidation::validateBasicSynchable(const std::shared_ptr<RZCSynchable>& synchable)
{
    return synchable && !synchable->key().isEmpty() && synchable->timestamp().isValid();
}

bool RZCSynchValidation::validateBasicSynchable(const QVariant& object)
{
    return validateBasicSynchable(qv::objectCast<RZCSynchable>(object));
}

bool RZCSynchValidation::validateReadItemSynchable(const std::shared_ptr<RZCSynchable>& synchable)
{
    return validateBasicSynchable(synchable) && synchable->hasPayloadValue(QStringLiteral("exp"));
}

bool RZCSynchValidation::validateFavoriteSynchable(const std::shared_ptr<RZCSynchable>& synchable)
{
    // Only the entry's presence counts, so a stage holding a null value still passes.
    return validateBasicSynchable(synchable) && synchable->hasPayloadValue(kRZCSynchronizerKeyStage);
}
