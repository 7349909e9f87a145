// Work-item lists (sample indices, pixels) in row-then-column order, so that a cluster's
// results do not depend on the order its pixels were collected in.
#pragma once

#include <algorithm>
#include <vector>

namespace KORVELT::fitting::svbrdffitting {

template <typename Item>
void sortByPixel(std::vector<Item>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
}

}  // namespace KORVELT::fitting::svbrdffitting
