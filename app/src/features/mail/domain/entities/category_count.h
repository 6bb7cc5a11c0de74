/*
 * Holds the total and unread message counts of one category.
 */
#pragma once

#include <QtGlobal>

namespace ostrel {

struct CategoryCount
{
    qint64 total = 0;
    qint64 unseen = 0;

    bool operator==(const CategoryCount &) const = default;
};

} // namespace ostrel
