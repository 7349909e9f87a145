/*
 * Derives one color spec for a whole measuring system from the XML header, with the device node as
 * a substitute source. Camera response and light spectrum are each taken from the header first and
 * otherwise averaged over the cameras or LEDs. Together they give a canonical projection and from
 * it the system projection; a three-channel response can also get a direct transform from the
 * header's color matrices. Insufficient data is logged and gives null, while inconsistent light
 * lists throw.
 */
#include "processing/metadata/system_color_spec.h"

#include <map>
#include <stdexcept>
#include <vector>

#include <boost/smart_ptr/make_shared.hpp>
#include <xercesc/dom/DOMElement.hpp>

#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/regular_nodes.h"
#include "axf/resource/color_spec.h"
#include "libs/color/color_transform.h"
#include "libs/color/spectrum_resampler.h"
#include "processing/legacy/header_values.h"
#include "processing/metadata/device_spec_import.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_logger.h"
#include "processing/utils/float_list.h"

namespace KORVELT::xml {
namespace {

using xercesc::DOMElement;
namespace res = axf::resource;

// The first contributor is copied; later ones that `fit` it are resampled onto its wavelengths
// and added, others are skipped. Items are the children "0", "1", ... of `items`.
template <class Value, class Read, class Fits>
Value average(axf::AxFBaseNode* items, Read read, Fits fit) {
    // Stays empty when no item contributes; the callers' results are later tested for that.
    Value sum;
    std::size_t contributors = 0;
    const std::uint64_t count = items != nullptr ? items->getChildCount() : 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        axf::AxFBaseNode* item = items->getChild(std::to_string(i));
        if (item == nullptr) continue;
        const Value value = read(item);
        // An empty item must not become the first contributor, because the first one's wavelengths
        // are the grid for all later ones.
        if (value.values.size() == 0) continue;
        if (contributors == 0)
            sum = value;
        else if (fit(sum, value))
            sum.values += ov::resampled(value, sum.wavelengths).values;
        else
            continue;
        ++contributors;
    }
    // Divides by the contributors, not by the children: three LEDs of which one is empty are
    // divided by 2.
    if (contributors > 1) sum.values /= static_cast<float>(contributors);
    return sum;
}

// A child that is not a camera gives an empty array, which the averaging passes over. The first
// contributor fixes the channel count: of cameras with 3, 3 and 1 channels, the first two are
// averaged.
ov::SpectrumArray averageCameraResponses(axf::AxFVyrDeviceSpecNode* device) {
    return average<ov::SpectrumArray>(
        device->findCamerasNode(),
        [](axf::AxFBaseNode* item) {
            auto* camera = dynamic_cast<axf::AxFCameraNode*>(item);
            return camera != nullptr ? res::readSpectrumArray(camera->getSpectralResponseNode(false))
                                     : ov::SpectrumArray();
        },
        [](const ov::SpectrumArray& sum, const ov::SpectrumArray& next) {
            return next.getSpectrumCount() == sum.getSpectrumCount();
        });
}

// Every non-empty LED spectrum fits, as there is no channel count to differ; different wavelengths
// are handled by the resampling.
ov::Spectrum averageLedSpectra(axf::AxFVyrDeviceSpecNode* device) {
    return average<ov::Spectrum>(
        device->findLEDsNode(), [](axf::AxFBaseNode* led) { return res::readSpectrum(led->getChild("Spectrum")); },
        [](const ov::Spectrum&, const ov::Spectrum&) { return true; });
}

// Both lists are required: a "lightspectrum" without one of them is as inconsistent as one
// whose lists differ in length.
ov::Spectrum readLightSpectrum(const DOMElement* element) {
    const DOMElement* wavelengthElement = findChildElement(element, L"wavelengths");
    const DOMElement* valueElement = findChildElement(element, L"spectrum");
    const char* inconsistent = "Inconsistency between wavelengths and values in common light spectrum of XML";
    if (wavelengthElement == nullptr || valueElement == nullptr) throw std::runtime_error(inconsistent);
    const std::vector<float> wavelengths = utils::readFloatListOrThrow(wavelengthElement);
    const std::vector<float> values = utils::readFloatListOrThrow(valueElement);
    // Both maps below use the length of the value list, so a shorter wavelength list would be read
    // past its end without this check.
    if (wavelengths.size() != values.size()) throw std::runtime_error(inconsistent);
    const auto n = static_cast<Eigen::Index>(values.size());
    return ov::Spectrum(Eigen::Map<const Eigen::VectorXf>(wavelengths.data(), n),
                        Eigen::Map<const Eigen::VectorXf>(values.data(), n));
}

// The header's matrices are given row by row.
std::map<std::string, ov::MatrixT<float, 3, 3>> readMatrices(const DOMElement* element) {
    std::map<std::string, ov::MatrixT<float, 3, 3>> matrices;
    // A header without matrices gives an empty map, which the caller accepts without a message.
    if (element == nullptr) return matrices;
    for (const auto& [space, values] : legacy::readColorMatrices(element)) {
        ov::MatrixT<float, 3, 3> m;
        // Index 5 goes to row 1, column 2. Assigning by row and column keeps the result
        // independent of how the matrix type stores its elements.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m(r, c) = values[static_cast<std::size_t>(3 * r + c)];
        matrices[space] = m;
    }
    return matrices;
}

}  // namespace

boost::shared_ptr<const res::ColorSpec> deriveSystemColorSpec(const DOMElement* root,
                                                              axf::AxFVyrDeviceSpecNode* device,
                                                              const std::string& name) {
    const DOMElement* responseElement = findChildElement(root, L"spectralresp");
    ov::SpectrumArray response = responseElement != nullptr ? readSpectralResponse(responseElement) : ov::SpectrumArray();
    // Tests the result and not the element, so an element that yields no spectrum is also replaced
    // by the camera average. Without a device the response stays empty and the derivation ends
    // below.
    if (response.getSpectrumCount() == 0 && device != nullptr) {
        log(kInfo, L"Note: XML does not contain a global 'spectralresp' element. Using the average spectral response "
                   L"from all cameras instead.");
        response = averageCameraResponses(device);
    }

    const DOMElement* lightElement = findChildElement(root, L"lightspectrum");
    ov::Spectrum light = lightElement != nullptr ? readLightSpectrum(lightElement) : ov::Spectrum();
    // Decided separately from the response, so a header response can be combined with the LED
    // average, or the reverse.
    if (light.isEmpty() && device != nullptr) {
        log(kInfo, L"Note: XML does not contain a global 'lightspectrum' element. Using the average light spectrum "
                   L"from all LEDs instead.");
        light = averageLedSpectra(device);
    }

    const std::map<std::string, ov::MatrixT<float, 3, 3>> matrices =
        readMatrices(findChildElement(root, L"colormatrices"));

    // Needs both spectra. A null here passes through the next step, so one test below covers a
    // missing input and a failed projection.
    const auto canonical = response.getSpectrumCount() > 0 && !light.isEmpty()
                               ? res::CanonicalSpectralProjectionSpec::makeFromResponse(response, light, {})
                               : nullptr;
    const res::ProjectionPtr projection =
        canonical ? res::SpectralProjectionSpec::makeFromCanonical(canonical, nullptr) : nullptr;
    // The order matters: a projection exists only when canonical does, so the first operand keeps
    // the second from dereferencing null.
    if (!projection || canonical->weightedResponse.getSpectrumCount() == 0 || !projection->fromCanonical) {
        log(kError, L"XML does not contain sufficient information to derive the system color spec. No system color "
                    L"spec will be imported to the AxF file.");
        return nullptr;
    }

    auto reconstruction = boost::make_shared<res::SpectralReconstructionSpec>(ov::SpectrumArray(), false);
    // The matrices are 3 by 3 and so apply to three channels only; for another count they are left
    // out with a note, and the spec is still created.
    if (response.getSpectrumCount() == 3) {
        const std::wstring prefix = L"XML 'colormatrices' for system color spec: ";
        res::MatrixTransformPtr xyz;
        res::MatrixTransformPtr self;
        res::resolveColorMatrices(xyz, self, matrices, prefix);
        // Either output may be null after the resolving call. Without an XYZ matrix no direct
        // transform is added, and the spec is created with the reconstruction as it stands.
        if (xyz)
            reconstruction->addDirectTransform(
                res::defaultCanonicalProjection(),
                projection->fromCanonical->composeWithMatrixTransform(projection->fromCanonical, xyz), true);
        // A mapping of the system space onto itself should be the identity, so a different matrix
        // is reported and has no effect on the result.
        if (self && !self->isIdentityTransform())
            log(kWarning, prefix + L"Non-identity self-referring (system) color matrix encountered. Ignored.");
    } else if (!matrices.empty()) {
        log(kInfo, L"Note: XML contains trichromatic 'colormatrices' for non-trichromatic system color spec. Ignored.");
    }
    return res::ColorSpec::createNonSpectral(name, projection, reconstruction);
}

}  // namespace KORVELT::xml
