// The way back from a non-spectral colour spec's values to spectra (a basis, one spectrum per
// canonical channel) and a cache of direct transforms into other canonical spaces.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/resource/spectral_projection.h"

namespace axf::resource {

// Uses the hash already stored in the spec, so hashing a key costs one read; a null key hashes to
// 0. The map needs specs that isEquivalent accepts as equal to carry the same stored hash, or an
// equivalent key would be sought in the wrong bucket.
struct CanonicalKeyHash {
    std::size_t operator()(const boost::shared_ptr<const CanonicalSpectralProjectionSpec>& key) const {
        return key ? static_cast<std::size_t>(key->hash) : 0;
    }
};
// The pointer comparison comes first: it settles the common case of the same object and makes two
// null keys equal. A null and a non-null key compare unequal without either being dereferenced.
struct CanonicalKeyEqual {
    bool operator()(const boost::shared_ptr<const CanonicalSpectralProjectionSpec>& a,
                    const boost::shared_ptr<const CanonicalSpectralProjectionSpec>& b) const {
        return a == b || (a && b && a->isEquivalent(*b));
    }
};

class SpectralReconstructionSpec {
public:
    using DirectTransforms =
        std::unordered_map<boost::shared_ptr<const CanonicalSpectralProjectionSpec>,
                           std::shared_ptr<const ov::MatrixColorTransform>, CanonicalKeyHash, CanonicalKeyEqual>;

    ov::SpectrumArray basis;  // C rows by N wavelengths
    // Keys are compared by content, so a transform stored under one spec object is found through
    // another equivalent one. The map shares ownership of both the key and the transform. A key's
    // hash and content must not change while it is stored here, or the entry can no longer be
    // found.
    DirectTransforms directTransforms;
    bool implicit = false;

    SpectralReconstructionSpec() = default;
    SpectralReconstructionSpec(const ov::SpectrumArray& basis, bool implicit);

    static boost::shared_ptr<SpectralReconstructionSpec> deriveFromProjection(
        const boost::shared_ptr<const CanonicalSpectralProjectionSpec>& canonical,
        const ov::SpectrumArray& exampleSpectra, int trainingSet);

    std::shared_ptr<const ov::MatrixColorTransform> findDirectTransform(
        const boost::shared_ptr<const CanonicalSpectralProjectionSpec>& canonical) const;
    void addDirectTransform(const boost::shared_ptr<const CanonicalSpectralProjectionSpec>& canonical,
                            const std::shared_ptr<const ov::MatrixColorTransform>& transform, bool replace);
    std::shared_ptr<const ov::ColorTransform> makeToSpectralTransform(
        const Eigen::VectorXf& wavelengths, const std::shared_ptr<const ov::MatrixColorTransform>& toCanonical) const;

    // Looks at the number of spectra only and does not check how many wavelengths they have.
    bool hasBasis() const { return basis.getSpectrumCount() > 0; }
    bool hasBasis(const ov::SpectrumArray& spectra) const;
    bool isCompatibleWith(std::size_t channelCount) const;
    bool isSupportedBy(const AxFVersion& version, std::wstring* message) const;
    bool isEqual(const SpectralReconstructionSpec& other) const;
    bool isIdentical(const SpectralReconstructionSpec& other) const;
    bool writeToNode(AxFColorSpecNode* node, bool notify) const;
};

boost::shared_ptr<const SpectralReconstructionSpec> readSpectralReconstructionSpec(AxFColorSpecNode* node);
const boost::shared_ptr<const SpectralReconstructionSpec>& defaultReconstruction();
const boost::shared_ptr<const SpectralReconstructionSpec>& defaultDerivedReconstruction();

}  // namespace axf::resource
