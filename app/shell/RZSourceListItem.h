#pragma once

#include <core/searches/RZCSearchRequest.h>

#include <QString>
#include <QVariantMap>

// One row of the source list: a group, a saved search or a favourite stage.
struct RZSourceListItem
{
    enum class Kind
    {
        None,
        Group,
        Search,
        Stage
    };
    Kind kind = Kind::None;
    QVariantMap group; // {"type": "search"/"favorite", "name": the shown name}
    RZCSearchRequestPtr search;
    QString stage;

    bool isNull() const { return kind == Kind::None; }
    bool operator==(const RZSourceListItem& o) const
    {
        return kind == o.kind && group == o.group && search == o.search && stage == o.stage;
    }
};
