/*
 * Orders two variants by the first rule that fits: missing values, then numbers, then strings,
 * then values of one shared type.
 */
#include "MVManagedObjectExtensions.h"

#include <platform/VariantKinds.h>


namespace {

bool isMissing(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}

} // namespace

int mvCompareValues(const QVariant& a, const QVariant& b)
{
    // Both missing gives 0 - 0 = 0; a missing a against a present b gives 0 - 1 = -1, so a sorts
    // first.
    if (isMissing(a) || isMissing(b))
        return int(!isMissing(a)) - int(!isMissing(b));
    if (qv::isNumberVariant(a) && qv::isNumberVariant(b)) {
        const QPartialOrdering order = QVariant::compare(a, b);
        return order == QPartialOrdering::Less ? -1 : order == QPartialOrdering::Greater ? 1 : 0;
    }
    if (qv::isStringVariant(a) && qv::isStringVariant(b))
        return QString::compare(a.toString(), b.toString());
    if (a.metaType() != b.metaType())
        return 0;
    const QPartialOrdering order = QVariant::compare(a, b);
    return order == QPartialOrdering::Less ? -1 : order == QPartialOrdering::Greater ? 1 : 0;
}
