// Feeds the lookup-table check the arrays a damaged file could hold, without HDF5: four byte
// counts, then indices, weights, lines and samples as 32-bit values. A table that passes must
// keep every lookup inside its arrays; that is checked here the way a lookup would read it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "processing/utils/axf_records.h"

namespace {

template <class T>
std::vector<T> take(const std::uint8_t*& data, std::size_t& size, std::size_t count) {
    count = std::min(count, size / sizeof(T));
    std::vector<T> values(count);
    if (count != 0) std::memcpy(values.data(), data, count * sizeof(T));
    data += count * sizeof(T);
    size -= count * sizeof(T);
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t counts[4] = {data[0], data[1], data[2], data[3]};
    data += 4;
    size -= 4;
    const auto indices = take<std::int32_t>(data, size, counts[0]);
    const auto weights = take<float>(data, size, counts[1]);
    const auto lines = take<std::int32_t>(data, size, counts[2]);
    const auto samples = take<float>(data, size, counts[3]);

    KORVELT::utils::HemisphereLerpLUT table;
    try {
        KORVELT::utils::detail::assembleLookupTable(indices, weights, lines, samples, "/fuzz", table);
    } catch (const std::exception&) {
        return 0;
    }
    for (const auto& line : table.lines) {
        for (std::int32_t column = 0; column < line.count; ++column) {
            const std::size_t k = static_cast<std::size_t>(line.start) + static_cast<std::size_t>(column);
            if (k >= table.entries.size() || line.firstColumn + column >= table.resolution) std::abort();
            for (const std::int32_t index : table.entries[k].indices)
                if (index < 0 || (!table.samples.empty() && static_cast<std::size_t>(index) >= table.samples.size()))
                    std::abort();
        }
    }
    return 0;
}
