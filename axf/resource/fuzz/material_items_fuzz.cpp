// The input is a small program that makes our store write an AxF file below $TMPDIR: nodes of
// any registered type under any node, operands, links to nodes or to any text, and datasets of
// any shape, element type and name the readers ask for. The file is then read into
// material items (edited and not), and each item is written into a second file and back into
// the first. Each material is also converted into tree-view items and written back unchanged,
// which must neither hang (rotation wrapping of file values) nor fail on what the file holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/nodes/node_registry.h"
#include "axf/nodes/required_item_version.h"
#include "axf/resource/material_item.h"
#include "axf/resource/representation_descriptions.h"
#include "axf/resource/representation_profiles.h"
#include "axf/resource/representation_item.h"
#include "axf/resource/tree_view_item.h"
#include "libs/base/string_conversion.h"

namespace {

constexpr std::size_t kMaxNodes = 48;
// Exclusive bound: extents run from 0 to 4, so a dataset of rank 4 holds at most 256 elements.
constexpr std::uint64_t kMaxExtent = 5;

// Hands out the input byte by byte, then zeros. empty() is what ends build, while a step already
// begun finishes on zeros.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    // The list must not be empty, as its size is the divisor. One byte selects the entry, so only
    // the first 256 can be reached.
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[next() % from.size()];
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Entries are picked by position, so inserting or reordering them changes what a saved input
// builds. The same holds for the two lists below.
const std::vector<std::string>& childNames() {
    static const std::vector<std::string> names = {
        "0", "1", "2", "3", "com.orvane.Operands", "com.orvane.Resources", "com.orvane.Input",
        "com.orvane.Representations", "com.orvane.Sources", "Color", "Normal", "SpecularColor", "Lobes", "Fresnel",
        "FlakesData", "Alpha", "Height", "IOR", "korvelt.edit", "EditInProgress", "InputSemantics", "InputResources",
        "ExampleReflectanceSpectra", "a", "b", "tex", "tmp"};
    return names;
}

// Shared by numeric datasets, strings and links, so a name can turn up with a kind of content its
// reader does not expect, such as a link called "Version".
const std::vector<std::string>& datasetNames() {
    static const std::vector<std::string> names = {
        "Data", "Version", "Normalized", "Anisotropic", "Fresnel", "NumLobes", "NumParams", "Angles", "PhiAngles",
        "PatchesLookupTable", "NumThetaF", "NumThetaI", "Type", "Variant", "FresnelVariant", "Modulate",
        "ResourceLocations", "Sources", "Operation", "korvelt.edit.enabled", "RepresentationClass",
        "IndexOfPreferredRepresentation", "NoRefraction", "UseSolidAngleCompression", "TransmissionVariant",
        "BinderIOR", "WidthMM", "HeightMM", "TextureOrigin", "Wavelengths", "Layout", "GeometryTerm", "PhaseFunction"};
    return names;
}

// Mixes operand names, variant names and relative paths, and serves both as string values and as
// link targets.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> values = {
        "", "0", "a", "tex", "mul", "add", "lookup", "chunklookup", "pow", "GGX", "Lambert", "Ward1992", "ThetaFI",
        "Covariance", "SVBRDF", "CarPaint", "DodAzuze2", "Volumetric", "Schlick1994", "DSPBR2020x", "Ross2005",
        "../a", "a/b", "./tex", "$(MATERIAL)/com.orvane.Resources/a"};
    return values;
}

void writeDataset(Bytes& in, axf::AxFBaseNode* node) {
    const std::string& name = in.pick(datasetNames());
    // Rank 0 is a scalar: no extents, a null shape and a count of 1.
    const int rank = in.next() % 5;
    std::vector<std::uint64_t> extent(static_cast<std::size_t>(rank));
    std::uint64_t count = 1;
    // One zero extent makes the whole count zero, so empty datasets occur as well.
    for (auto& e : extent) count *= (e = in.next() % kMaxExtent);
    // Four bytes an element suffice for the widest type below, and four more keep the buffer from
    // being empty. Extents 2 and 3 give 28 bytes; 3 and 0 give 4.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(count) * 4 + 4);
    for (auto& b : raw) b = in.next();
    const std::uint64_t* shape = rank > 0 ? extent.data() : nullptr;
    // The type is drawn after the bytes, so the narrower types use only the front part of the
    // buffer.
    switch (in.next() % 5) {
        case 0: node->writeDataset(name, raw.data(), axf::nativeTypeId(axf::NativeType::float32), 4, rank, shape, nullptr); break;
        case 1: node->writeDataset(name, raw.data(), axf::nativeTypeId(axf::NativeType::int32), 4, rank, shape, nullptr); break;
        case 2: node->writeBooleanDataset(name, raw.data(), rank, shape); break;
        case 3: node->writeHalfDataset(name, reinterpret_cast<const std::uint16_t*>(raw.data()), rank, shape); break;
        default: node->writeDataset(name, raw.data(), axf::nativeTypeId(axf::NativeType::uint8), 1, rank, shape, nullptr);
    }
}

// Runs the input as a program: one byte picks a node, the next an action, and further bytes its
// arguments. Children that are created join the list and can be picked in turn, which is how
// deeper trees arise.
void build(Bytes& in, axf::AxFFile& file) {
    const auto& registry = axf::AxFNodeRegistry::instance().entries();
    std::vector<std::string> types;
    for (const auto& entry : registry) types.push_back(entry.first);
    std::vector<axf::AxFBaseNode*> nodes{file.getRootNode(), file.getMaterialsNode(true)};
    nodes.push_back(file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false));
    while (!in.empty()) {
        axf::AxFBaseNode* node = in.pick(nodes);
        // The pick has already used up a byte, so skipping a null node still brings the loop
        // closer to its end.
        if (node == nullptr) continue;
        switch (in.next() % 6) {
            case 0: {
                // Leaves only the switch. With the list full, the other actions go on over the
                // existing nodes.
                if (nodes.size() >= kMaxNodes) break;
                // Two bytes form the index, so that types beyond the first 256 can be reached too.
                const std::string& type = types[(static_cast<std::size_t>(in.next()) << 8 | in.next()) % types.size()];
                // Never overwriting: a replaced node would still be in the list.
                if (axf::AxFBaseNode* child = node->createChild(in.pick(childNames()), type, false))
                    nodes.push_back(child);
                break;
            }
            case 1: writeDataset(in, node); break;
            case 2: node->writeStringDataset(in.pick(datasetNames()), in.pick(texts())); break;
            case 3: {
                std::vector<std::string> list;
                for (int n = in.next() % 4; n > 0; --n) list.push_back(in.pick(texts()));
                node->writeStringArray(in.next() & 1 ? "ResourceLocations" : "Sources", list);
                break;
            }
            case 4: {
                // The target may be the node itself or one of its ancestors, so readers can meet
                // links that form a cycle.
                axf::AxFBaseNode* target = in.pick(nodes);
                if (target != nullptr) node->writeLink(in.pick(datasetNames()), target->getPath());
                break;
            }
            default: {
                // Links written as texts: paths with macros, "..", or to nowhere.
                node->writeLink(in.pick(datasetNames()), in.pick(texts()));
                break;
            }
        }
    }
}

// The process id separates parallel runs, and the name separates the two files of one run.
std::string tempPath(const char* name) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/material-items-fuzz-" +
           std::to_string(::getpid()) + "-" + name + ".axf";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string first = tempPath("in"), second = tempPath("out");
    {
        // The block closes the file before it is opened again below, so the readers work on what
        // was stored and not on the nodes that build still held.
        Bytes in(data, size);
        axf::AxFFile file(ov::from_utf8(first), true, false, false);
        if (!file.isOpen()) return 0;
        try {
            build(in, file);
        } catch (const std::exception&) {
            // "HDF5 call failed": what was written so far is read below.
        }
    }
    {
        axf::AxFFile file(ov::from_utf8(first), false, false, false);
        axf::AxFFile out(ov::from_utf8(second), true, false, false);
        if (file.isOpen() && out.isOpen()) {
            // The count is taken once, before anything is written back, so items added to this
            // file cannot lengthen the loop. At most four materials are read.
            for (std::uint64_t i = 0, n = file.getMaterialCount(); i < n && i < 4; ++i) {
                axf::AxFMaterialNode* material = file.getMaterialByIndex(i, true);
                // The edited pass comes second and reads a file that the first pass has already
                // written to.
                for (const bool edited : {false, true}) {
                    try {
                        axf::resource::AxFMaterialItem item(material, edited);
                        // Cloned before the representations are converted to version 1.0.0 below,
                        // so that the write back into the first file starts from the item as it
                        // was loaded.
                        auto copy = item.clone(1);
                        for (std::size_t r = 0; r < item.getChildCount(); ++r) {
                            auto* representation = dynamic_cast<axf::resource::AxFRepresentationItem*>(item.getChild(r));
                            if (representation == nullptr) continue;
                            axf::resource::classifyRepresentation(representation);
                            axf::getRequiredItemVersion(*representation);
                            representation->convertToVersion(axf::AxFVersion(1, 0, 0));
                        }
                        for (const int summary : {0, 1}) axf::resource::describeRepresentations(material, summary);
                        // Each mode writes under its own name, "m0" to "m3", and the edited pass
                        // uses the same four names again.
                        for (int mode = 0; mode < 4; ++mode)
                            item.writeToFile(out, "m" + std::to_string(mode), mode, edited, nullptr, nullptr);
                        copy->writeToFile(file, "copy", 1, false, nullptr, nullptr);
                    } catch (const std::exception&) {
                        // Data that cannot be loaded ends the build with std::runtime_error.
                    }
                    // The steps below need a node to take the name from.
                    if (material == nullptr) continue;
                    // A try block of its own, so that an exception in the item steps above does
                    // not keep the tree-view conversion from running.
                    try {
                        // The name is copied first because the tree is written back under it, over
                        // the node it came from.
                        const std::string name = material->getName();
                        axf::resource::TreeViewMaterialItem tree(material, edited);
                        tree.writeToFile(file, name, 0, edited, nullptr, nullptr);
                        // That write may replace the node, so it is fetched again for the edited
                        // pass.
                        material = file.getMaterialByIndex(i, true);
                    } catch (const std::exception&) {
                        // Operands that do not combine end a conversion with std::runtime_error.
                    }
                }
            }
        }
    }
    // Both files are closed by the end of the block above. Removing a path that does not exist is
    // no error here, so it does not matter if the second file was never created.
    std::filesystem::remove(first);
    std::filesystem::remove(second);
    return 0;
}
