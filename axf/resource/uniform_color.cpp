/*
 * Pairs a vector of channel values with the colour spec that gives them meaning, and converts the
 * pair to and from uniform resources and spectra. Constructors given separate values and a spec
 * meet in one that checks that the counts agree; loading from a resource first checks the resource
 * itself and then takes the same route. Queries about channels and wavelengths are answered from
 * the spec, not from the values.
 */
#include "axf/resource/uniform_color.h"

#include <stdexcept>

#include "axf/resource/resource.h"

namespace axf::resource {
namespace {

// The null test comes first, so a missing spec raises the same error as a wrong count instead of
// being dereferenced.
void checkChannels(std::size_t count, const ColorSpecPtr& spec) {
    if (!spec || spec->getNumChannels() != count)
        throw std::runtime_error("Color spec and channel count do not match");
}

Eigen::VectorXf fromResource(const Resource& resource, ColorSpecPtr& spec) {
    spec = resource.getColorSpec();
    if (!spec) throw std::runtime_error("Resource without color spec cannot be loaded into UniformColor object");
    const std::size_t n = static_cast<std::size_t>(resource.getLevelExtent(0).channels);
    if (n != spec->getNumChannels()) throw std::runtime_error("Color spec and channel count do not match in resource");
    Eigen::VectorXf values(static_cast<Eigen::Index>(n));
    if (n != 0) {
        // A texture has no single value to take, so it is refused. For a uniform resource one
        // sample at (0, 0) is enough.
        if (resource.isTexture)
            throw std::runtime_error("Non uniform resource cannot be loaded into UniformColor object");
        ImageOrigin topLeft;
        topLeft.assign(EImageOriginBase::TOP_LEFT);
        resource.sample(values.data(), n, 0.0f, 0.0f, topLeft, 0, false, true, 0);
    }
    return values;
}

}  // namespace

UniformColor::UniformColor() : colorSpec(ColorSpec::xyzE()) {}

UniformColor::UniformColor(const Eigen::VectorXf& value_, const ColorSpecPtr& spec) : value(value_), colorSpec(spec) {
    checkChannels(static_cast<std::size_t>(value.size()), spec);
}

UniformColor::UniformColor(float a, float b, float c, const ColorSpecPtr& spec)
    : UniformColor(Eigen::Vector3f(a, b, c), spec) {}

// The map only views the caller's vector; the VectorXf made from it copies the values, so the
// vector need not outlive the colour.
UniformColor::UniformColor(const std::vector<float>& values, const ColorSpecPtr& spec)
    : UniformColor(Eigen::VectorXf(Eigen::Map<const Eigen::VectorXf>(values.data(), static_cast<Eigen::Index>(values.size()))),
                   spec) {}

UniformColor::UniformColor(const ColorSpecPtr& spec, float v)
    : value(Eigen::VectorXf::Constant(spec ? static_cast<Eigen::Index>(spec->getNumChannels()) : 0, v)), colorSpec(spec) {}

UniformColor::UniformColor(const ov::Spectrum& spectrum)
    : value(spectrum.values), colorSpec(ColorSpec::createSpectral(spectrum.wavelengths, "spectral")) {}

UniformColor::UniformColor(const Resource& resource) {
    ColorSpecPtr spec;
    const Eigen::VectorXf values = fromResource(resource, spec);
    *this = UniformColor(values, spec);
}

// Counts the spec's channels, so a default-constructed colour reports them although its value
// vector is empty.
std::size_t UniformColor::getChannelCount() const { return colorSpec->getNumChannels(); }

bool UniformColor::isSpectral() const { return colorSpec->isSpectral(); }

// A colour whose spec is not spectral gives an empty spectrum, not an error.
ov::Spectrum UniformColor::getSpectrum() const {
    if (const auto* spectral = dynamic_cast<const SpectralColorSpec*>(colorSpec.get()))
        return ov::Spectrum(spectral->wavelengthVector(), value);
    return {};
}

std::vector<float> UniformColor::getWavelengths() const {
    if (const auto* spectral = dynamic_cast<const SpectralColorSpec*>(colorSpec.get())) return spectral->getWavelengths();
    return {};
}

boost::shared_ptr<Resource> UniformColor::toResource() const {
    ResourceType color;
    color.assign(EResourceTypeBase::Color);
    const ResourcePtr resource =
        makeUniformResource(std::vector<float>(value.data(), value.data() + value.size()), color);
    // The spec has to be attached, since loading the resource back throws without one.
    resource->setColorSpec(colorSpec);
    return resource;
}

}  // namespace axf::resource
