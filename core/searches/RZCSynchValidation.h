#pragma once

#include <QVariant>
#include <memory>

class RZCSynchable;

// Whether a record can take part in a merge. The merge rules log a record
// that fails and merge it all the same. Class operations only.
class RZCSynchValidation
{
public:
    RZCSynchValidation() = delete;

    // A synchable with a (non-empty) key and a time.
    static bool validateBasicSynchable(const std::shared_ptr<RZCSynchable>& synchable);
    // The same for whatever a variant holds: only a synchable can pass.
    static bool validateBasicSynchable(const QVariant& object);
    // Basic-valid with "exp" in the payload (a read-mark group).
    static bool validateReadItemSynchable(const std::shared_ptr<RZCSynchable>& synchable);
    // Basic-valid with "stage" in the payload (a favourite).
    static bool validateFavoriteSynchable(const std::shared_ptr<RZCSynchable>& synchable);
};
