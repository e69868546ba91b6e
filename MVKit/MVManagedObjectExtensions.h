#pragma once

#include "MVCollectionExtensions.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <functional>
#include <optional>
#include <ranges>

// Sorting the objects of an object graph by a key, as a sort descriptor
// does. There is no object store on this platform: the objects answer
// key-value access (MVCollectionExtensions.h), and where the related objects
// of an entity are needed the caller supplies the fetch.

// The ascending order of two values: a missing value first, numbers by
// value, texts by the platform's comparison, dates by time, other values of
// one type by their own ordering; values that cannot be ordered compare
// equal. Negative, zero or positive.
int mvCompareValues(const QVariant& a, const QVariant& b);

// The objects (a set's, in any order) sorted ascending by the value each
// answers for the key; equal values keep their order.
template <std::ranges::input_range Range>
QList<std::ranges::range_value_t<Range>> sortObjects(const Range& objects, const QString& key)
{
    QList<std::ranges::range_value_t<Range>> sorted(std::ranges::begin(objects), std::ranges::end(objects));
    std::stable_sort(sorted.begin(), sorted.end(), [&key](const auto& a, const auto& b) {
        return mvCompareValues(mvValueForKey(a, key), mvValueForKey(b, key)) < 0;
    });
    return sorted;
}

// Every object of the named entity; nullopt when the fetch failed.
template <typename T> using MVEntityFetch = std::function<std::optional<QList<T>>(const QString& entityName)>;

// The objects of the named entity whose value for the inverse key is the
// receiver, sorted by the sort key in the given direction; none when the
// fetch fails. A null key or name raises "Invalid parameter not satisfying:
// nil != sortKey" ("nil != entityName", "nil != inInverse").
template <typename T>
QList<T> objectsSortedByKey(const QVariant& receiver, const QString& sortKey, bool ascending,
                            const QString& entityName, const QString& inverseKey, const MVEntityFetch<T>& fetch)
{
    QV_ASSERT_PARAM(!sortKey.isNull(), "nil != sortKey");
    QV_ASSERT_PARAM(!entityName.isNull(), "nil != entityName");
    QV_ASSERT_PARAM(!inverseKey.isNull(), "nil != inInverse");
    const std::optional<QList<T>> all = fetch ? fetch(entityName) : std::nullopt;
    if (!all)
        return {};
    QList<T> related;
    for (const T& object : *all) {
        if (mvValueMatches(mvValueForKey(object, inverseKey), receiver))
            related.append(object);
    }
    std::stable_sort(related.begin(), related.end(), [&](const T& a, const T& b) {
        const int order = mvCompareValues(mvValueForKey(a, sortKey), mvValueForKey(b, sortKey));
        return ascending ? order < 0 : order > 0;
    });
    return related;
}
