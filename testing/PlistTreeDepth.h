#pragma once

#include <plist/plist.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace qv::test {

// The levels of arrays and dictionaries in a libplist tree, the top one
// counted, measured without recursion (a tree too deep for the stack is what
// the callers look for). Stops as soon as a level deeper than stopAbove is
// found and answers that level.
inline int plistTreeDepth(plist_t root, int stopAbove = INT_MAX)
{
    int deepest = 0;
    std::vector<std::pair<plist_t, int>> stack{{root, 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        const plist_type type = plist_get_node_type(node);
        if (type != PLIST_ARRAY && type != PLIST_DICT)
            continue;
        deepest = std::max(deepest, depth);
        if (depth > stopAbove)
            return depth;
        if (type == PLIST_ARRAY) {
            const uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i)
                stack.emplace_back(plist_array_get_item(node, i), depth + 1);
            continue;
        }
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            std::free(key);
            if (!value)
                break;
            stack.emplace_back(value, depth + 1);
        }
        std::free(it);
    }
    return deepest;
}

} // namespace qv::test
