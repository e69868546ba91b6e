// A hand-written extension of a generated test record, as families add them.
#include <xml-services/tests/TestRecords.h>

std::optional<QStringList> QTItemType::requiredNumberElements() const
{
    return QStringList{QStringLiteral("Quantity")};
}
