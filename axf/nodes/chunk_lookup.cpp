// The channel and chunk form of chunk lookup operators: the "ChannelChunkPairs" table beside
// the location list, or the older nested enumerations of channels and chunks.
#include <set>

#include "axf/nodes/node_classes.h"
#include "axf/table.h"

namespace axf {
namespace {

using Nested = AxFEnumerationNode<AxFRegularNode, AxFRegularNode>;

// The table's two columns; a missing column or one of another kind throws the variant's
// access error.
bool readPairColumns(const AxFBaseNode& node, AxFTable& table, const std::vector<int>*& channels,
                     const std::vector<int>*& chunks) {
    // On true, both pointers lead into the caller's table, so they hold only as long as that table
    // lives and keeps its columns. On false they stay as the caller set them.
    if (!node.readTable("ChannelChunkPairs", table, {})) return false;
    channels = &std::get<std::vector<int>>(table.at("Channel"));
    chunks = &std::get<std::vector<int>>(table.at("Chunk"));
    return true;
}

}  // namespace

// Fills two parallel lists: locations[i] is the place of the chunk numbered by pairs[i]. Use them
// only when the result is true, since some failing paths return with the lists partly filled.
bool AxFChunkLookupOperatorNode::getChannelChunkPairs(std::vector<std::string>& locations,
                                                       std::vector<ChannelChunkPair>& pairs) {
    locations.clear();
    pairs.clear();
    AxFTable table;
    const std::vector<int>* channels = nullptr;
    const std::vector<int>* chunks = nullptr;
    // The flat form needs both the location list and the table. If either cannot be read, control
    // falls through to the nested form below.
    if (hasDataset("ResourceLocations") && readPairColumns(*this, table, channels, chunks) &&
        readStringList("ResourceLocations", locations)) {
        // Rows are paired up to the end of the shorter column. Channel {0, 0, 1} with Chunk {0, 1,
        // 0} gives the pairs (0,0), (0,1), (1,0).
        for (std::size_t i = 0; i < channels->size() && i < chunks->size(); ++i)
            pairs.push_back({(*channels)[i], (*chunks)[i]});
        // Once both parts of the flat form are read, its answer is final: three locations beside
        // two pairs give false, and the nested form is not tried.
        return locations.size() == pairs.size();
    }
    // Drops whatever a failed list read left behind. The pairs need no second clearing, as they
    // are filled only in the branch that returns.
    locations.clear();
    auto* nested = getChild<Nested>("com.orvane.ResourceLocations");
    if (nested == nullptr) return false;
    const std::uint64_t channelCount = nested->getChildCount();
    // In the nested form the position is the number: two channels holding 2 and 1 chunks give
    // (0,0), (0,1), (1,0). A gap in either level ends the read with false.
    for (std::uint64_t i = 0; i < channelCount; ++i) {
        auto* channel = dynamic_cast<Nested*>(nested->getRegularChild(i));
        if (channel == nullptr) return false;
        const std::uint64_t chunkCount = channel->getChildCount();
        for (std::uint64_t j = 0; j < chunkCount; ++j) {
            auto* chunk = channel->getChild<AxFResourceLookupOperatorNode>(indexToName(j));
            if (chunk == nullptr) return false;
            pairs.push_back({static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
            locations.push_back(chunk->getResourceLocation(0));
        }
    }
    // A nested node without a single chunk counts as no lookup at all.
    return !locations.empty();
}

bool AxFChunkLookupOperatorNode::writeChannelChunkPairs(const std::vector<std::string>& locations,
                                                         const std::vector<ChannelChunkPair>& pairs) {
    // Checked ahead of the first write, so lists that are empty or differ in length leave the file
    // untouched.
    if (locations.empty() || locations.size() != pairs.size()) return false;
    writeStringArray("ResourceLocations", locations);
    std::vector<int> channels, chunks;
    for (const auto& pair : pairs) {
        channels.push_back(pair.channel);
        chunks.push_back(pair.chunk);
    }
    AxFTable table;
    // The column names and the int element type have to stay those that readPairColumns asks for,
    // or reading back throws.
    table["Channel"] = std::move(channels);
    table["Chunk"] = std::move(chunks);
    // A refused write (a read-only file) is no success.
    return writeTable("ChannelChunkPairs", table);
}

// Counts distinct channel numbers, not rows: {0, 0, 1} gives 2. getChunk takes this count as its
// upper bound, so it finds channels numbered from 0 without gaps.
std::uint32_t AxFChunkLookupOperatorNode::getChannelCount() {
    AxFTable table;
    const std::vector<int>* channels = nullptr;
    const std::vector<int>* chunks = nullptr;
    if (readPairColumns(*this, table, channels, chunks))
        return static_cast<std::uint32_t>(std::set<int>(channels->begin(), channels->end()).size());
    auto* nested = getChild<Nested>("com.orvane.ResourceLocations");
    return nested != nullptr ? static_cast<std::uint32_t>(nested->getChildCount()) : 0;
}

std::uint32_t AxFChunkLookupOperatorNode::getChunkCount(std::int32_t channel) {
    AxFTable table;
    const std::vector<int>* channels = nullptr;
    const std::vector<int>* chunks = nullptr;
    if (readPairColumns(*this, table, channels, chunks)) {
        // The set makes a repeated pair count once: the chunks 0, 1, 1 of one channel give 2.
        std::set<int> distinct;
        for (std::size_t i = 0; i < channels->size() && i < chunks->size(); ++i)
            if ((*channels)[i] == channel) distinct.insert((*chunks)[i]);
        return static_cast<std::uint32_t>(distinct.size());
    }
    auto* nested = getChild<Nested>("com.orvane.ResourceLocations");
    // The sign is tested before the cast, because -1 as an unsigned 64-bit index would be a huge
    // number. In this form the count is simply the number of children of that channel.
    AxFRegularNode* node = nested != nullptr && channel >= 0 ? nested->getRegularChild(static_cast<std::uint64_t>(channel)) : nullptr;
    return node != nullptr ? static_cast<std::uint32_t>(node->getChildCount()) : 0;
}

AxFResourceNode* AxFChunkLookupOperatorNode::getChunk(std::int32_t channel, std::int32_t chunk) {
    // Channels may hold different numbers of chunks, so the chunk is checked against the count of
    // its own channel. Numbers out of range return null before any location is read.
    if (channel < 0 || chunk < 0 || static_cast<std::uint32_t>(channel) >= getChannelCount() ||
        static_cast<std::uint32_t>(chunk) >= getChunkCount(channel))
        return nullptr;
    std::vector<std::string> locations;
    std::vector<ChannelChunkPair> pairs;
    if (!getChannelChunkPairs(locations, pairs)) return nullptr;
    // If a pair occurs twice, the first one decides, even when its location leads to no resource.
    for (std::size_t i = 0; i < pairs.size() && i < locations.size(); ++i)
        if (pairs[i].channel == channel && pairs[i].chunk == chunk) return findResourceNode(locations[i]);
    return nullptr;
}

// Works without channel and chunk numbers, so a location list is enough even where the pair table
// is missing. Entries that lead nowhere are passed over, and the nested form is searched when none
// of them resolves.
AxFResourceNode* AxFChunkLookupOperatorNode::findFirstResource() {
    std::vector<std::string> locations;
    if (readStringList("ResourceLocations", locations))
        for (const std::string& location : locations)
            if (AxFResourceNode* found = findResourceNode(location)) return found;
    auto* nested = getChild<Nested>("com.orvane.ResourceLocations");
    const std::uint64_t channelCount = nested != nullptr ? nested->getChildCount() : 0;
    for (std::uint64_t i = 0; i < channelCount; ++i) {
        auto* channel = dynamic_cast<Nested*>(nested->getRegularChild(i));
        const std::uint64_t chunkCount = channel != nullptr ? channel->getChildCount() : 0;
        for (std::uint64_t j = 0; j < chunkCount; ++j) {
            auto* chunk = channel->getChild<AxFResourceLookupOperatorNode>(indexToName(j));
            // Unlike getChannelChunkPairs, this search passes over a missing channel, a missing
            // chunk or an empty location and goes on with the next one.
            const std::string location = chunk != nullptr ? chunk->getResourceLocation(0) : std::string();
            if (location.empty()) continue;
            if (AxFResourceNode* found = chunk->findResourceNode(location)) return found;
        }
    }
    return nullptr;
}

}  // namespace axf
