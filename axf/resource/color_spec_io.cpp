// Colour specs stored as colour-spec nodes under "com.orvane.ColorSpecs": reading through the
// file's cache, reconciling the named colour matrices, and writing with reuse of equal nodes.
#include <stdexcept>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/axf_file.h"
#include "axf/detail/log.h"
#include "axf/detail/widen.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/ascii.h"
#include "libs/color/color_transform.h"

namespace axf::resource {
namespace {

// Reads colour specs from nodes and writes them back, with the file's cache, keyed by node path,
// between the two. Reading asks the cache first, then takes wavelengths from a spectral node, or
// matrices, projection and reconstruction from any other. Writing returns the node the spec
// already has in the file if its version allows, else searches the spec's name and its numbered
// variants for an equal stored spec, and creates a node only when the search reaches a free name.
// Unusable wavelengths, conflicting matrices and mismatched reconstructions are logged and
// dropped, not thrown.
void warn(const std::wstring& text) { axf::detail::log(axf::detail::kWarning, text); }

// ASCII letters only: the process locale must not change how a file's names compare.
bool equalsIgnoringCase(const std::string& a, const char* b) { return ov::equals_ignoring_ascii_case(a, b); }

// Exact comparison without tolerance. The negated test makes a NaN element count as different,
// even when both matrices hold it in the same place.
bool allEqual(const ov::MatrixT<float, 3, 3>& a, const ov::MatrixT<float, 3, 3>& b) {
    for (std::size_t i = 0; i < 9; ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

// Copies index by index without transposing, so the nine values must already be in the matrix's
// own element order, the order in which writeToNode hands them over.
ov::MatrixT<float, 3, 3> fromNine(const std::array<float, 9>& values) {
    ov::MatrixT<float, 3, 3> m;
    for (std::size_t i = 0; i < 9; ++i) m[i] = values[i];
    return m;
}

}  // namespace

bool resolveColorMatrix(MatrixTransformPtr& xyz, MatrixTransformPtr& system, const std::string& name,
                        const ov::MatrixT<float, 3, 3>& m, const std::wstring& prefix) {
    // These three names share one slot, so "cRGB" after "system" is a redefinition and must match
    // element for element. The first matrix stays in force.
    if (equalsIgnoringCase(name, "system") || equalsIgnoringCase(name, "cRGB") || equalsIgnoringCase(name, "ccRGB")) {
        if (!system) {
            system = ov::MatrixColorTransform::makeFromTransformMatrix(m);
            return true;
        }
        ov::MatrixT<float, 3, 3> stored;
        if (system->getTrichromaticMatrix(stored) && allEqual(stored, m)) return true;
        warn(prefix + L"Color matrix '" + axf::detail::widen(name) + L"': Inconsistent redefinition of system color matrix. Ignored.");
        return false;
    }
    ov::MatrixT<float, 3, 3> a = m;
    // Any other name is read as a colour space, with m mapping to that space. Multiplying by the
    // space's own matrix to XYZ from the left gives the map from channels to XYZ: m is applied
    // first, then toXYZ. If the named space is XYZ itself, m is used as it is.
    if (!equalsIgnoringCase(name, "XYZ")) {
        const RgbColorSpace parsed = parseColorSpaceString(name, true);
        if (!parsed.valid) {
            warn(prefix + L"Color matrix name '" + axf::detail::widen(name) + L"' unknown. Ignored.");
            return false;
        }
        if (!ov::fuzzy_equal(parsed.space, xyzColorSpace().space, 10000.0f)) a = parsed.toXYZ * m;
    }
    if (!xyz) {
        xyz = ov::MatrixColorTransform::makeFromTransformMatrix(a);
        return true;
    }
    ov::MatrixT<float, 3, 3> stored;
    if (xyz->getTrichromaticMatrix(stored)) {
        if (allEqual(stored, a)) return true;
        // A matrix that went through another colour space picks up rounding errors, so the exact
        // test may fail for equal definitions. The colour spaces derived from both matrices are
        // therefore compared with a tolerance before a conflict is reported.
        if (ov::fuzzy_equal(ov::ColorSpace::fromMatrixToXYZ(a), ov::ColorSpace::fromMatrixToXYZ(stored), 10000.0f))
            return true;
    }
    warn(prefix + L"Color matrix '" + axf::detail::widen(name) + L"': Inconsistent definition w.r.t. XYZ color matrix. Ignored.");
    return false;
}

void resolveColorMatrices(MatrixTransformPtr& xyz, MatrixTransformPtr& system,
                          const std::map<std::string, ov::MatrixT<float, 3, 3>>& matrices, const std::wstring& prefix) {
    xyz.reset();
    system.reset();
    // XYZ goes first so that it becomes the reference for the rest. In plain map order a key
    // starting with "A" would come before it, fill the slot, and cause the XYZ matrix itself to be
    // dropped in a conflict. Only the exact spelling "XYZ" gets this precedence.
    const auto first = matrices.find("XYZ");
    if (first != matrices.end()) resolveColorMatrix(xyz, system, first->first, first->second, prefix);
    for (const auto& [name, m] : matrices)
        if (name != "XYZ") resolveColorMatrix(xyz, system, name, m, prefix);
}

ColorSpecPtr ColorSpec::readFromNode(AxFColorSpecNode* node, bool adapt) {
    if (node == nullptr) return nullptr;
    return read(node->getFile(), node->getPath(), node, adapt);
}

ColorSpecPtr ColorSpec::read(AxFFile* file, const std::string& path, AxFColorSpecNode* node, bool adapt) {
    if (file == nullptr) return nullptr;
    // An entry of another class under this path fails the cast and is treated as a miss.
    if (ColorSpecPtr cached = boost::dynamic_pointer_cast<const ColorSpec>(file->findCachedColorSpec(path))) {
        // The adapted spec is recorded under the same path, so a later read with adapt set to
        // false can get it too.
        if (adapt && !cached->hasReconstructionBasis(false)) {
            cached = cached->adapt(1);
            file->cacheColorSpec(path, boost::const_pointer_cast<ColorSpec>(cached));
        }
        return cached;
    }
    if (node == nullptr) node = dynamic_cast<AxFColorSpecNode*>(file->getNodeByPath(path));
    if (node == nullptr) return nullptr;
    const std::string& nodeName = node->getName();
    // Removes the number that writeToFile appends: "sRGB_2" becomes "sRGB". Without an underscore,
    // find returns npos and the whole name is kept.
    const std::string name = nodeName.substr(0, nodeName.find('_'));

    if (node->getDataType() == EColorSpecKindBase::Spectral) {
        std::vector<float> wavelengths;
        if (node->getDatasetRank("Wavelengths") != 1 || !node->readFloatVector("Wavelengths", wavelengths)) {
            // A failed read may have left values behind. The node still yields a spectral spec,
            // but one without channels.
            wavelengths.clear();
            warn(L"Invalid spectral color spec '" + axf::detail::widen(name) +
                 L"' encountered in AxF file: Missing wavelengths specification.");
        }
        return createSpectral(wavelengths, name);
    }

    MatrixTransformPtr xyz, system;
    std::map<std::string, std::array<float, 9>> stored;
    if (node->readColorMatrices(stored)) {
        std::map<std::string, ov::MatrixT<float, 3, 3>> matrices;
        for (const auto& [key, values] : stored) matrices.emplace(key, fromNine(values));
        resolveColorMatrices(xyz, system, matrices, L"AxF color spec '" + axf::detail::widen(name) + L"': ");
    }
    const ProjectionPtr projection = readSpectralProjectionSpec(node, xyz);
    const ReconstructionPtr read = readSpectralReconstructionSpec(node);
    if (!projection || !read) return nullptr;
    // The reconstruction read is shared and const, so a copy is made that can be given a direct
    // transform below.
    auto reconstruction = boost::make_shared<SpectralReconstructionSpec>(*read);
    // A basis made for another number of primaries cannot be applied to these channels. It is
    // replaced before the adapt step, which can then supply a new one.
    if (!reconstruction->isCompatibleWith(projection->getChannelCount())) {
        warn(L"Invalid color spec '" + axf::detail::widen(name) +
             L"' encountered in AxF file: Mismatch between number of primaries and size of to-spectral matrix.");
        reconstruction = boost::make_shared<SpectralReconstructionSpec>();
    }
    // The stored XYZ matrix adds information only if the projection's canonical space is not plain
    // XYZ. It then becomes a direct transform to the default canonical projection.
    if (projection->getChannelCount() == 3 && projection->fromCanonical) {
        if (xyz && !projection->canonical->isPlainXYZ())
            reconstruction->addDirectTransform(
                defaultCanonicalProjection(),
                projection->fromCanonical->composeWithMatrixTransform(projection->fromCanonical, xyz), true);
        if (system && !system->isIdentityTransform())
            warn(L"AxF color spec '" + axf::detail::widen(name) +
                 L"': Unexpected system color matrix encountered (target color space unknown). Ignored.");
    }
    ColorSpecPtr spec = createNonSpectral(name, projection, reconstruction);
    // Adapting comes before caching, so that the cache holds the same object the caller gets.
    if (adapt && !spec->hasReconstructionBasis(false)) spec = spec->adapt(1);
    file->cacheColorSpec(path, boost::const_pointer_cast<ColorSpec>(spec));
    return spec;
}

bool NonSpectralColorSpec::writeToNode(AxFColorSpecNode* node) const {
    if (node == nullptr) return false;
    // "Type" is the dataset in which a spectral spec marks its node, so it must not remain on a
    // non-spectral one.
    node->removeDataset("Type");
    if (!projection->writeToNode(node, false) || !reconstruction->writeToNode(node, false)) return false;
    if (getNumChannels() == 3) {
        ov::MatrixT<float, 3, 3> m;
        // The matrix is an addition to the projection. If no transform exists or it is not a plain
        // matrix, the node is written without it and still counts as complete.
        const ColorTransformPtr t = getTransformTo(xyzEProjection(), 1);
        // Stored in the matrix's own (column-major) order.
        if (t && t->getTrichromaticMatrix(m)) node->writeColorMatrix("XYZ", m.data(), true, false);
    }
    return true;
}

bool SpectralColorSpec::writeToNode(AxFColorSpecNode* node) const {
    if (node == nullptr) return false;
    node->writeStringDataset("Type", std::string("Spectral"));
    if (wavelengths.size() > 0) {
        const std::uint64_t n = static_cast<std::uint64_t>(wavelengths.size());
        node->writeFloatDataset("Wavelengths", wavelengths.data(), 1, &n);
    } else {
        // An old list must not stay behind for a spec that has no wavelengths.
        node->removeDataset("Wavelengths");
    }
    return true;
}

AxFColorSpecNode* ColorSpec::writeToFile(AxFFile* file, const AxFVersion& version) const {
    if (file == nullptr) return nullptr;
    if (getReferencedFile() == file) {
        AxFColorSpecNode* node = getNode(file);
        // A node newer than the requested version cannot be returned, so the search below looks
        // for another or makes one.
        if (node != nullptr && !(node->getVersion() > version)) return node;
    }
    std::wstring message;
    if (!isSupportedBy(version, &message)) {
        warn(L"Color spec '" + axf::detail::widen(name) + L"' not written to AxF file: " + message);
        return nullptr;
    }
    AxFColorSpecCollectionNode* group = file->getColorSpecsNode(true);
    if (group == nullptr) return nullptr;
    std::string candidate = name;
    AxFColorSpecNode* target = nullptr;
    bool rewrite = true;
    // Tries "name", then "name_1", "name_2" and so on. The loop ends at a free name, an equal spec
    // or a child of another class; a continue also moves on to the next number.
    for (int i = 0;; candidate = name + "_" + std::to_string(++i)) {
        AxFBaseNode* child = group->getChild(candidate);
        auto* existing = dynamic_cast<AxFColorSpecNode*>(child);
        if (existing == nullptr) {
            if (child != nullptr) return nullptr;  // an existing child of another class is never replaced
            break;
        }
        if (existing->getVersion() > version) continue;
        // No adaptation here: the comparison is meant for what the node holds, not for a basis
        // made up on reading.
        const ColorSpecPtr stored = read(file, existing->getPath(), existing, false);
        if (stored && stored->isEqual(*this)) {
            target = existing;
            rewrite = !stored->isIdentical(*this);
            break;
        }
    }
    if (target == nullptr) {
        try {
            target = dynamic_cast<AxFColorSpecNode*>(group->createChild(candidate, AxFColorSpecNode::getTypeName(), false));
        } catch (const std::runtime_error&) {
            target = nullptr;  // a name HDF5 refuses ('/' inside, say): nothing is written
        }
        if (target == nullptr) return nullptr;
    }
    if (rewrite) {
        if (!writeToNode(target)) return nullptr;
        // The required version is asked of the node after its datasets are in place, since it is
        // the node that is asked and not the spec.
        target->setVersion(target->getRequiredVersion());
    }
    // From here on a read of this path can return this very object, and writing it again can take
    // the early return at the top.
    file->cacheColorSpec(target->getPath(), boost::const_pointer_cast<ColorSpec>(self()));
    return target;
}

}  // namespace axf::resource
