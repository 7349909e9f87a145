// What the channel values of AxF data mean: a non-spectral colour spec (a colour space with
// its spectral projection and reconstruction) or a spectral one (samples at wavelengths).
// Colour specs are immutable and shared; a file's colour-spec cache records where each one is
// stored (the only mutable state, in the cache-entry base).
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/smart_ptr/shared_ptr.hpp>

#include "axf/color_spec_cache_entry.h"
#include "axf/resource/spectral_reconstruction.h"

namespace axf {
// Declares the shared interface for the meaning of channel values and its two final
// implementations, one built from a projection and a reconstruction, the other from a list of
// wavelengths. Callers get specs from the static factories or from a file and hold them through
// pointers to const. They then ask a spec for a transform to another spec, to a projection, or to
// and from spectra. Where a reconstruction basis is missing, the adapt functions return a spec to
// use instead and leave the original alone. Reading and writing tie a spec to a node, with the
// node path as the cache key.
class AxFMaterialNode;
}

namespace axf::resource {

using ColorSpecType = axf::ColorSpecKind;

class ColorSpec;
class AxFMaterialItem;
using ColorSpecPtr = boost::shared_ptr<const ColorSpec>;
using ColorTransformPtr = std::shared_ptr<const ov::ColorTransform>;
using ProjectionPtr = boost::shared_ptr<const SpectralProjectionSpec>;
using ReconstructionPtr = boost::shared_ptr<const SpectralReconstructionSpec>;
using MatrixTransformPtr = std::shared_ptr<const ov::MatrixColorTransform>;

// An object that is to be written must be owned by a shared pointer, because writeToFile records
// it in the file's cache through self().
class ColorSpec : public AxFColorSpecCacheEntry {
public:
    explicit ColorSpec(const std::string& name) : name(name) {}
    ~ColorSpec() override = default;

    virtual bool hasSpectralDefinition() const = 0;
    // Reading asks this with false and calls adapt(1) when the answer is no.
    virtual bool hasReconstructionBasis(bool storedOnly) const = 0;
    virtual bool isSpectral() const = 0;
    virtual bool canProduceNegativeValues() const = 0;
    virtual std::size_t getNumChannels() const = 0;
    // On refusal, message receives the reason, which writeToFile appends to its warning.
    virtual bool isSupportedBy(const AxFVersion& version, std::wstring* message) const = 0;
    virtual bool getRequiredVersion(AxFVersion& version) const = 0;
    // The spectra may be an empty array: adaptToMaterial passes one for a null item, so an
    // implementation must cope with having no examples.
    virtual ColorSpecPtr adaptToSpectra(const ov::SpectrumArray& spectra, int mode, bool force) const = 0;
    virtual ColorTransformPtr getTransformTo(const ProjectionPtr& projection, int mode) const = 0;
    virtual ColorTransformPtr getTransformTo(const ColorSpec& target, int mode, int adapt) const = 0;
    virtual ColorTransformPtr getTransformFromSpectra(const Eigen::VectorXf& wavelengths, int mode) const = 0;
    virtual ColorTransformPtr getTransformToSpectra(const Eigen::VectorXf& wavelengths) const = 0;
    // The strictest test for writing: a stored spec that is equal but not identical keeps its
    // node, yet the node's contents are written again.
    virtual bool isIdentical(const ColorSpec& other) const = 0;
    // Decides whether writeToFile may reuse a stored node instead of creating a numbered one.
    virtual bool isEqual(const ColorSpec& other) const = 0;
    virtual bool isEquivalent(const ColorSpec& other) const = 0;
    // Fills in the datasets only. The node's version is set afterwards by writeToFile, so a direct
    // caller has to see to it.
    virtual bool writeToNode(AxFColorSpecNode* node) const = 0;

    static ColorSpecPtr createNonSpectral(const std::string& name, const ProjectionPtr& projection);
    static ColorSpecPtr createNonSpectral(const std::string& name, const ProjectionPtr& projection,
                                          const ReconstructionPtr& reconstruction);
    static ColorSpecPtr createSpectral(const Eigen::VectorXf& wavelengths, const std::string& name);
    // The reader passes an empty list when a node has no usable wavelengths, so empty input has to
    // give a spec and not an error.
    static ColorSpecPtr createSpectral(const std::vector<float>& wavelengths, const std::string& name);
    static ColorSpecPtr fromColorSpace(const RgbColorSpace& space, bool useMatrix, const std::string& name);
    // M maps the colour space to XYZ.
    static ColorSpecPtr fromMatrix(const ov::MatrixT<float, 3, 3>& m, bool useChromaticities, const std::string& name);
    static const ColorSpecPtr& xyzE();
    static const ColorSpecPtr& xyzEConst();
    static const ColorSpecPtr& sRgbE();
    static const ColorSpecPtr& sRgbEConst();

    const std::string& getName() const { return name; }
    ColorSpecPtr adapt(int mode) const;
    // The material's "ExampleReflectanceSpectra"; none for a null node or a missing child.
    ColorSpecPtr adaptToMaterial(AxFMaterialNode* material, bool force) const;
    // The item's example spectra; none for a null item.
    ColorSpecPtr adaptToMaterial(const AxFMaterialItem* item, bool force) const;
    AxFVersion getMinimumVersion() const;
    // Throws boost::bad_weak_ptr for an object that no shared pointer owns.
    ColorSpecPtr self() const;

    // std::runtime_error "Only trichromatic color spaces supported" or "Cannot derive
    // trichromatic color space matrix".
    static ov::MatrixT<float, 3, 3> getTrichromaticMatrix(const ColorSpec& source, const ColorSpec& target);
    static ov::MatrixT<float, 3, 3> getTrichromaticMatrix(AxFColorSpecNode* node, const ColorSpec& target);

    // Stored colour specs: one shared object per node through the file's cache.
    static ColorSpecPtr readFromNode(AxFColorSpecNode* node, bool adapt);
    // The path is the cache key. A null node is looked up by that path, but only after the cache
    // has missed. Null comes back for a null file or a path that leads to no colour-spec node.
    static ColorSpecPtr read(AxFFile* file, const std::string& path, AxFColorSpecNode* node, bool adapt);
    // Returns the node that now holds the spec, which may be an older one with equal contents.
    // Null means that the file is null, the version cannot hold the spec, or no node could be
    // found, created or filled.
    AxFColorSpecNode* writeToFile(AxFFile* file, const AxFVersion& version) const;

protected:
    // Also the base of the node name in a file. Numbered variants such as "sRGB_1" are cut back to
    // "sRGB" on reading.
    std::string name;
};

// Writing calls through both the projection and the reconstruction without a null test, so both
// must be set. A spec without a usable basis therefore holds a default-constructed reconstruction
// instead of a null pointer.
class NonSpectralColorSpec final : public ColorSpec {
public:
    NonSpectralColorSpec(const std::string& name, const ProjectionPtr& projection,
                         const ReconstructionPtr& reconstruction);

    bool hasSpectralDefinition() const override;
    bool hasReconstructionBasis(bool storedOnly) const override;
    bool isSpectral() const override { return false; }
    bool canProduceNegativeValues() const override;
    std::size_t getNumChannels() const override;
    bool isSupportedBy(const AxFVersion& version, std::wstring* message) const override;
    bool getRequiredVersion(AxFVersion& version) const override;
    ColorSpecPtr adaptToSpectra(const ov::SpectrumArray& spectra, int mode, bool force) const override;
    ColorTransformPtr getTransformTo(const ProjectionPtr& projection, int mode) const override;
    ColorTransformPtr getTransformTo(const ColorSpec& target, int mode, int adapt) const override;
    ColorTransformPtr getTransformFromSpectra(const Eigen::VectorXf& wavelengths, int mode) const override;
    // The base class has only the form with a mode, so this one can be called only on the concrete
    // type.
    ColorTransformPtr getTransformFromSpectra(const Eigen::VectorXf& wavelengths) const;
    ColorTransformPtr getTransformToSpectra(const Eigen::VectorXf& wavelengths) const override;
    bool isIdentical(const ColorSpec& other) const override;
    bool isEqual(const ColorSpec& other) const override;
    bool isEquivalent(const ColorSpec& other) const override;
    bool writeToNode(AxFColorSpecNode* node) const override;

    const ProjectionPtr& getProjection() const { return projection; }
    const ReconstructionPtr& getReconstruction() const { return reconstruction; }

private:
    ColorTransformPtr spectralRoute(const SpectralProjectionSpec& target, int mode) const;

    ProjectionPtr projection;
    ReconstructionPtr reconstruction;
};

// Has one channel per wavelength: a list of 35 wavelengths gives 35 channels, in the order of the
// list.
class SpectralColorSpec final : public ColorSpec {
public:
    SpectralColorSpec(const Eigen::VectorXf& wavelengths, const std::string& name);

    // False for the spec that stands for a node with unreadable wavelengths. Such a spec still
    // reports itself as spectral but has 0 channels.
    bool hasSpectralDefinition() const override { return wavelengths.size() > 0; }
    // The values are spectra already, so nothing has to be reconstructed and reading never adapts
    // a spectral spec.
    bool hasReconstructionBasis(bool) const override { return true; }
    bool isSpectral() const override { return true; }
    bool canProduceNegativeValues() const override { return false; }
    std::size_t getNumChannels() const override { return static_cast<std::size_t>(wavelengths.size()); }
    bool isSupportedBy(const AxFVersion& version, std::wstring* message) const override;
    bool getRequiredVersion(AxFVersion& version) const override;
    ColorSpecPtr adaptToSpectra(const ov::SpectrumArray& spectra, int mode, bool force) const override;
    ColorTransformPtr getTransformTo(const ProjectionPtr& projection, int mode) const override;
    ColorTransformPtr getTransformTo(const ColorSpec& target, int mode, int adapt) const override;
    ColorTransformPtr getTransformFromSpectra(const Eigen::VectorXf& wavelengths, int mode) const override;
    ColorTransformPtr getTransformToSpectra(const Eigen::VectorXf& wavelengths) const override;
    bool isIdentical(const ColorSpec& other) const override;
    bool isEqual(const ColorSpec& other) const override;
    bool isEquivalent(const ColorSpec& other) const override;
    bool writeToNode(AxFColorSpecNode* node) const override;

    std::vector<float> getWavelengths() const;
    const Eigen::VectorXf& wavelengthVector() const { return wavelengths; }

private:
    Eigen::VectorXf wavelengths;
};

bool spectrumToColor(const ov::Spectrum& spectrum, const ColorSpec& spec, Eigen::VectorXf& out, int mode);
bool spectraToColors(const ov::SpectrumArray& spectra, const ColorSpec& spec, std::vector<Eigen::VectorXf>& out,
                     int mode);

// Named colour matrices of a colour-spec node into an XYZ and a system transform; `prefix`
// starts every warning.
void resolveColorMatrices(MatrixTransformPtr& xyz, MatrixTransformPtr& system,
                          const std::map<std::string, ov::MatrixT<float, 3, 3>>& matrices, const std::wstring& prefix);
// Both pointers are input and output: a null one is filled, a set one is only compared with. True
// means that the matrix was adopted or agrees with the one held, false that it was ignored with a
// warning.
bool resolveColorMatrix(MatrixTransformPtr& xyz, MatrixTransformPtr& system, const std::string& name,
                        const ov::MatrixT<float, 3, 3>& m, const std::wstring& prefix);

}  // namespace axf::resource
