/*
 * Turns the XML measurement header into one device spec node in the AxF tree. importDeviceSpec
 * creates the node and writes the focal length and the length unit first, because later steps read
 * both back from the node. It then hands the matching child elements to the quad, projector,
 * camera and light importers, each of which appends nodes below the device. Cameras must come
 * before lights, since a header without lights derives its LEDs from the stored cameras. The
 * finished node is finally compared with one stored earlier, and only one of two equal nodes
 * remains.
 */
#include "processing/metadata/device_spec_import.h"

#include <array>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <xercesc/dom/DOMElement.hpp>

#include "axf/axf_file.h"
#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/regular_nodes.h"
#include "axf/nodes/resource_nodes.h"
#include "libs/base/string_conversion.h"
#include "processing/legacy/header_values.h"
#include "processing/legacy/number_parsing.h"
#include "processing/metadata/processing_info_import.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_import_values.h"
#include "processing/metadata/xml_logger.h"
#include "processing/utils/axf_records.h"
#include "processing/utils/camera_calibration.h"
#include "processing/utils/float_list.h"

namespace KORVELT::xml {
namespace {

using namespace detail;
using xercesc::DOMElement;

// A missing element gives an empty list instead of an error, so importLights can treat absent
// wavelengths and values as two lists of equal length zero.
std::vector<float> floatList(const DOMElement* element) {
    return element != nullptr ? utils::readFloatListOrThrow(element) : std::vector<float>{};
}

// The "id" attribute wins when both are present; the alternative is only its fallback, and with
// neither the result is an empty string.
std::wstring idAttribute(const DOMElement* e, const wchar_t* alternative) {
    return getAttribute(e, L"id", getAttribute(e, alternative, L""));
}

// Reads back the Id that an importer wrote on the node. The value is set to -1 again after a
// failed read, so the result does not depend on what the read left in the variable.
std::int32_t storedId(axf::AxFBaseNode* node) {
    std::int32_t id = -1;
    if (!node->readDataset("Id", &id, 1, axf::nativeTypeId(axf::NativeType::int32))) id = -1;
    return id;
}

// The fallback is assigned again after a failed read for the same reason as in storedId. Callers
// rely on it for datasets that are written only under a condition, such as "3DUnitMM".
float storedFloat(axf::AxFBaseNode* node, const std::string& name, float fallback) {
    float value = fallback;
    if (!node->readDataset(name, &value, 1, axf::nativeTypeId(axf::NativeType::float32))) value = fallback;
    return value;
}

// The values must hold rows * columns floats, one row after the other; the extent array gives the
// dataset its two dimensions.
void writeMatrix(axf::AxFBaseNode* node, const std::string& name, const float* values, std::uint64_t rows,
                 std::uint64_t columns) {
    const std::uint64_t extent[2] = {rows, columns};
    node->writeFloatDataset(name, values, 2, extent);
}

void writeQuadPoints(axf::AxFBaseNode* item, const DOMElement* quad, const char* message) {
    const std::list<DOMElement*> points = children(quad, L"point");
    // The count is checked before any value is copied, because four points of three coordinates
    // fill the twelve floats exactly and a fifth point would write past the array.
    if (points.size() != 4) throw std::runtime_error(message);
    std::array<float, 12> values{};
    std::size_t i = 0;
    // Points keep their document order, so point k fills values 3k to 3k + 2 and becomes row k of
    // the 4 x 3 matrix; the third point lands in values 6 to 8.
    for (const DOMElement* point : points)
        for (const float v : legacy::readVec3(point)) values[i++] = v;
    writeMatrix(item, "TargetPos3D", values.data(), 4, 3);
}

void importQuads(axf::AxFVyrDeviceSpecNode* device, const DOMElement* root) {
    const std::list<DOMElement*> white = children(root, L"whitequad");
    if (!white.empty()) {
        // The group is created only once a quad is known to exist, so a header without white quads
        // leaves no empty group behind. The glass quads below follow the same rule.
        auto* quads = axf::getOrCreateRegularEnumerationChild(device, "com.orvane.WhiteQuads", true);
        for (const DOMElement* quad : white) {
            auto* item = quads->appendChild<axf::AxFRegularNode>();
            writeQuadPoints(item, quad, "Number of point elements in 'whitequad' not FOUR (4) in Xml-Header!");
            item->writeWStringDataset("Name", getAttribute(quad, L"name", L""));
            writeFloat(item, "F0", realAttribute(quad, L"F0"));
            writeFloat(item, "Diffuse", realAttribute(quad, L"diffuse"));
            writeFloat(item, "Specular", realAttribute(quad, L"specular"));
            writeFloat(item, "Spread", realAttribute(quad, L"spread"));
        }
    }
    const std::list<DOMElement*> glass = children(root, L"glassquad");
    if (!glass.empty()) {
        auto* quads = axf::getOrCreateRegularEnumerationChild(device, "com.orvane.GlassQuads", true);
        for (const DOMElement* quad : glass) {
            auto* item = quads->appendChild<axf::AxFRegularNode>();
            writeQuadPoints(item, quad, "Number of point elements in 'glassquad' not FOUR (4) in Xml-Header!");
            writeFloat(item, "Ior", realAttribute(quad, L"ior"));
        }
    }
}

// One projection per "zoom" of `calib3d`; the camera's ideal angles on each when known.
void importProjections(axf::AxFBaseNode* owner, const DOMElement* calib3d, const std::array<float, 2>* ideal) {
    auto* projections =
        owner->getOrCreateChild<axf::AxFPerspectiveProjectionEnumerationNode>("com.orvane.PerspProjections", true);
    for (const DOMElement* zoom : children(calib3d, L"zoom")) {
        auto* projection = projections->appendChild<axf::AxFPerspectiveProjectionNode>();
        // The calibration comes either from structured child elements or from the element's text,
        // and readCalibration hides that difference from the datasets written here.
        const legacy::MeasurementCamera c = readCalibration(zoom);
        // camerasAsLights later looks for the projection whose focal length equals the device's,
        // so this value must be written in the same way as the device's own "FocalLength".
        writeFloat(projection, "FocalLength", realAttribute(zoom, L"zoom"));
        writeMatrix(projection, "CalibrationMatrix", c.intrinsicMatrix.data(), 3, 3);
        writeFloats(projection, "DistortCoeffs", c.distortionCoefficients.data(), 4);
        writeFloats(projection, "Rotation", c.rotationVector.data(), 3);
        writeFloats(projection, "Translation", c.translationVector.data(), 3);
        // A null pointer means the angles are not known, and then neither dataset is written;
        // zeros would look like real angles. Projectors pass null here.
        if (ideal != nullptr) {
            writeFloat(projection, "IdealTheta", (*ideal)[0]);
            writeFloat(projection, "IdealPhi", (*ideal)[1]);
        }
    }
}

void importProjectors(axf::AxFVyrDeviceSpecNode* device, const DOMElement* projectorsElement) {
    auto* projectors = device->getProjectorsNode(true);
    for (const DOMElement* element : children(projectorsElement, L"projector")) {
        auto* projector = projectors->appendChild<axf::AxFProjectorNode>();
        // The Id is written before the calibration is looked up, because the warning below reads
        // it back from the node.
        writeInt32(projector, "Id", utils::parseInt(idAttribute(element, L"projector")));
        projector->writeWStringDataset("Type", getAttribute(element, L"type", L""));
        const DOMElement* physical = findChildElement(element, L"physical");
        const std::list<DOMElement*> settings = children(physical, L"setting");
        std::int32_t width = intAttribute(physical, L"width", L"1024");
        std::int32_t height = intAttribute(physical, L"height", L"768");
        // One "setting" child is enough to discard the width and height attributes of "physical":
        // both start again from 1024 x 768 and only the settings can change them.
        if (!settings.empty()) {
            width = 1024;
            height = 768;
            for (const DOMElement* setting : settings) {
                const std::wstring settingName = getAttribute(setting, L"name", L"");
                if (sameWord(settingName, L"ResolutionX")) width = intAttribute(setting, L"value", L"1024");
                if (sameWord(settingName, L"ResolutionY")) height = intAttribute(setting, L"height", L"768");
            }
        }
        writeInt32(projector, "SensorWidth", width);
        writeInt32(projector, "SensorHeight", height);
        // A projector without a calibration is kept and only logged, whereas importCamera throws
        // for a camera in the same state.
        if (const DOMElement* calib3d = findChildElement(element, L"calib3d"))
            importProjections(projector, calib3d, nullptr);
        else
            log(kWarning, L"Projector " + std::to_wstring(storedId(projector)) + L": no 'calib3d' part");
    }
}

// The value is written before the flags, so the flags are set on a dataset that already exists.
void writeFlagged(axf::AxFBaseNode* node, const std::string& name, std::int32_t value) {
    writeInt32(node, name, value);
    node->setDatasetFlags(name, 1);
}

// Rows come from the channel count and columns from the first channel's "num_pvs"; both are
// checked against the text before the matrix is allocated.
void importResponseCurves(axf::AxFCameraNode* camera, const DOMElement* curvesElement) {
    auto* curves = camera->getResponseCurvesNode(true);
    for (const DOMElement* iso : children(curvesElement, L"iso")) {
        auto* curve = curves->appendChild<axf::AxFResponseCurveNode>();
        writeFloat(curve, "Gain", realAttribute(iso, L"iso"));
        const std::list<DOMElement*> channels = children(iso, L"channel");
        // The curve node has been appended by now and stays in the file with its gain alone.
        if (channels.empty()) continue;
        // The first channel decides the width for the whole curve. Later channels may hold more
        // values, which are cut when copied, but not fewer.
        const std::int32_t columns = intAttribute(channels.front(), L"num_pvs");
        std::vector<std::vector<float>> lists;
        for (const DOMElement* channel : channels) {
            // A number takes a character and a separator, so a text of n characters holds at
            // most (n + 1) / 2 of them.
            if (columns < 0 || static_cast<std::uint64_t>(columns) > (getText(channel, false).size() + 1) / 2)
                throw std::runtime_error("response curve channel holds fewer values than num_pvs");
            // The bound on the text length is only an upper limit, so the parsed count is checked
            // too. The text "10 20 30" has 8 characters and allows (8 + 1) / 2 = 4 values, so a
            // num_pvs of 4 passes the first check and fails the second, as only 3 values are read.
            lists.push_back(utils::readFloatListOrThrow(channel));
            if (lists.back().size() < static_cast<std::size_t>(columns))
                throw std::runtime_error("response curve channel holds fewer values than num_pvs");
        }
        const std::size_t rows = channels.size();
        // The channel loop above has run at least once, so columns is known not to be negative and
        // the cast cannot turn it into a huge size.
        std::vector<float> matrix(rows * static_cast<std::size_t>(columns), 0.0f);
        std::size_t i = 0;
        for (const DOMElement* channel : channels) {
            // The row comes from the attribute "c" and not from the document order. With 3
            // channels of 4 values, c = 2 copies to matrix positions 8 to 11. When two channels
            // name the same row the later one wins, and a row that no channel names stays zero.
            const std::int32_t row = intAttribute(channel, L"c");
            if (row < 0 || static_cast<std::size_t>(row) >= rows)
                throw std::out_of_range("response curve channel " + std::to_string(row) + " outside the rows");
            std::copy_n(lists[i++].begin(), columns, matrix.begin() + static_cast<std::ptrdiff_t>(row) * columns);
        }
        // With a num_pvs of 0 the matrix is empty, and the curve is stored without a "Spectrum"
        // dataset.
        if (columns > 0) writeMatrix(curve, "Spectrum", matrix.data(), rows, static_cast<std::uint64_t>(columns));
    }
}

void importCamera(axf::AxFBaseNode* cameras, const DOMElement* element) {
    const std::int32_t id = utils::parseInt(idAttribute(element, L"camera"));
    auto* camera = cameras->appendChild<axf::AxFCameraNode>();
    writeFlagged(camera, "Id", id);

    // The presence of "theta" alone decides whether the angles count as known; "phi" is read along
    // with it but not tested.
    bool idealKnown = hasAttribute(element, L"theta");
    std::array<float, 2> ideal{static_cast<float>(realAttribute(element, L"theta")),
                               static_cast<float>(realAttribute(element, L"phi"))};
    const DOMElement* physical = findChildElement(element, L"physical");
    std::map<std::wstring, std::wstring> settings;
    // Settings are gathered by name first, so their order does not matter, and a name that occurs
    // twice keeps its last value.
    for (const DOMElement* setting : children(physical, L"setting"))
        settings[getAttribute(setting, L"name", L"")] = getAttribute(setting, L"value", L"");
    // An empty value is treated like a missing one, so the fallback reaches the integer parser
    // instead of an empty text. Names must match exactly here, including case.
    const auto setting = [&](const wchar_t* key, const wchar_t* fallback) {
        const auto found = settings.find(key);
        return found != settings.end() && !found->second.empty() ? found->second : std::wstring(fallback);
    };
    // The two notations are not mixed: as soon as one setting exists, the sensor attributes of
    // "physical" are ignored and a size that the settings lack takes its default of 2048.
    if (!settings.empty()) {
        writeFlagged(camera, "SensorWidth", utils::parseInt(setting(L"SensorWidth", L"2048")));
        writeFlagged(camera, "SensorHeight", utils::parseInt(setting(L"SensorHeight", L"2048")));
        writeFlagged(camera, "BayerOffsetX", utils::parseInt(setting(L"BayerOffsX", L"0")));
        writeFlagged(camera, "BayerOffsetY", utils::parseInt(setting(L"BayerOffsY", L"0")));
        // Both angles are needed to replace the pair from the attributes; a lone Theta or Phi
        // changes nothing.
        if (settings.count(L"Theta") != 0 && settings.count(L"Phi") != 0) {
            idealKnown = true;
            ideal = {static_cast<float>(utils::parseDoubleOrZero(settings[L"Theta"])),
                     static_cast<float>(utils::parseDoubleOrZero(settings[L"Phi"]))};
        }
    } else {
        writeFlagged(camera, "SensorWidth", intAttribute(physical, L"sensorwidth", L"2048"));
        writeFlagged(camera, "SensorHeight", intAttribute(physical, L"sensorheight", L"2048"));
        writeFlagged(camera, "BayerOffsetX", intAttribute(physical, L"bayeroffsx", L"0"));
        writeFlagged(camera, "BayerOffsetY", intAttribute(physical, L"bayeroffsy", L"0"));
    }

    if (const DOMElement* roi = findChildElement(element, L"roi")) {
        // The sizes are widened to 64 bits so that their product cannot overflow: 65536 x 65536
        // would wrap to 0 in 32 bits and look like an empty region. A width or height of 0 leaves
        // the region unset.
        const std::int64_t width = intAttribute(roi, L"width", L"100");
        const std::int64_t height = intAttribute(roi, L"height", L"100");
        if (width * height != 0)
            camera->setRoi(intAttribute(roi, L"left", L"0"), intAttribute(roi, L"top", L"0"),
                           static_cast<std::int32_t>(width - 1), static_cast<std::int32_t>(height - 1));
    }

    const DOMElement* calib3d = findChildElement(element, L"calib3d");
    if (calib3d == nullptr) {
        // The longest Id, -2147483648, gives 37 characters, so the message fits the buffer with
        // its terminator.
        char message[64];
        std::snprintf(message, sizeof message, "Camera %i: no 'calib3d' part", id);
        throw std::runtime_error(message);
    }
    importProjections(camera, calib3d, idealKnown ? &ideal : nullptr);

    if (const DOMElement* response = findChildElement(element, L"spectralresp")) {
        const ov::SpectrumArray array = readSpectralResponse(response);
        // readSpectralResponse returns an empty array when the wavelengths or the responses are
        // missing. That is logged and the camera import goes on, while a channel outside the rows
        // still throws.
        if (array.getSpectrumCount() > 0) {
            auto* node = camera->getSpectralResponseNode(true);
            writeFloats(node, "Wavelengths", array.wavelengths.data(), static_cast<std::uint64_t>(array.wavelengths.size()));
            writeMatrix(node, "Data", array.values.data(), array.getSpectrumCount(),
                        static_cast<std::uint64_t>(array.values.cols()));
        } else {
            log(kError, L"unable to parse the XML's <spectralresp> node");
        }
    }
    if (const DOMElement* curves = findChildElement(element, L"responsecurves")) importResponseCurves(camera, curves);
    if (const DOMElement* matrices = findChildElement(element, L"colormatrices")) {
        // The matrices are collected into one map and handed over in a single call, keyed by the
        // colour space read from the header.
        axf::AxFCameraNode::ColorMatrixMap stored;
        for (const auto& [space, matrix] : legacy::readColorMatrices(matrices))
            std::copy(matrix.begin(), matrix.end(), stored[space].begin());
        camera->setColorMatrices(stored);
    }
}

// An empty list removes the dataset instead of writing one of length zero, so an old value cannot
// remain under that name.
void writeList(axf::AxFBaseNode* node, const std::string& name, const std::vector<float>& values) {
    if (values.empty())
        node->removeDataset(name);
    else
        writeFloats(node, name, values.data(), values.size());
}

void importLights(axf::AxFVyrDeviceSpecNode* device, const DOMElement* lights) {
    for (const DOMElement* light : children(lights, L"light")) {
        // The LED group is requested inside the loop, so a "lights" element that holds no "light"
        // does not create it.
        auto* led = device->getLEDsNode(true)->appendChild<axf::AxFLEDNode>();
        writeInt32(led, "Id", utils::parseInt(idAttribute(light, L"light")));
        const DOMElement* position = findChildElement(light, L"position");
        if (position == nullptr) throw std::runtime_error("Could not find <position> element in <light> element");
        writeFloats(led, "Position", legacy::readVec3(position).data(), 3);
        if (const DOMElement* spectrum = findChildElement(light, L"spectrum")) {
            auto* node = led->getOrCreateChild<axf::AxFSpectrumNode>("Spectrum", true);
            const std::vector<float> wavelengths = floatList(findChildElement(spectrum, L"wavelengths"));
            const std::vector<float> values = floatList(findChildElement(spectrum, L"spectrum"));
            writeList(node, "Wavelengths", wavelengths);
            writeList(node, "Data", values);
            // The lengths must agree because each value belongs to the wavelength at the same
            // index; two missing lists agree with zero entries each.
            if (wavelengths.size() != values.size())
                throw std::runtime_error("Inconsistency between wavelengths and spectrum in light part of XML");
        }
    }
    for (const DOMElement* element : children(lights, L"linearlight")) {
        auto* light = device->getLinearLightsNode(true)->appendChild<axf::AxFLinearLightNode>();
        writeInt32(light, "Id", intAttribute(element, L"id"));
        const DOMElement* calib3d = findChildElement(element, L"calib3d");
        // The geometry may sit in a "calib3d" child or directly in the light element. The choice
        // is made once, so all the values below come from the same place.
        const DOMElement* source = calib3d != nullptr ? calib3d : element;
        const DOMElement* offset = findChildElement(source, L"angleoffset");
        // An "angleoffset" child element takes precedence over an attribute of the same name.
        writeFloat(light, "AngularOffset",
                   offset != nullptr ? realAttribute(offset, L"value") : realAttribute(source, L"angleoffset"));
        const std::pair<const wchar_t*, const char*> vectors[] = {{L"rotaxis", "RotationAxis"},
                                                                  {L"rotcenter", "RotationCenter"},
                                                                  {L"slitlefttop", "SlitLeftTop"},
                                                                  {L"slitx", "SlitX"},
                                                                  {L"slity", "SlitY"}};
        // Each vector is optional, and one that is absent simply gets no dataset.
        for (const auto& [tag, dataset] : vectors)
            if (const DOMElement* v = findChildElement(source, tag)) writeFloats(light, dataset, legacy::readVec3(v).data(), 3);
    }
}

// Without lights every camera carries one: an LED at the camera's mounted light.
void camerasAsLights(axf::AxFVyrDeviceSpecNode* device) {
    auto* leds = device->getLEDsNode(true);
    auto* cameras = device->getCamerasNode(true);
    // This is the device's own focal length, which importDeviceSpec must have written before this
    // call.
    const float focalLength = storedFloat(device, "FocalLength", 0.0f);
    const std::uint64_t count = cameras->getChildCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        auto* camera = cameras->getChild<axf::AxFCameraNode>(std::to_string(i));
        if (camera == nullptr) continue;
        auto* projections =
            camera->getOrCreateChild<axf::AxFPerspectiveProjectionEnumerationNode>("com.orvane.PerspProjections", true);
        axf::AxFBaseNode* chosen = nullptr;
        // The search ends at the first projection with the device's focal length. Exact comparison
        // works because both numbers were stored as floats from the header's "zoom" attributes, so
        // equal texts give equal values.
        for (std::uint64_t p = 0; p < projections->getChildCount() && chosen == nullptr; ++p) {
            axf::AxFBaseNode* projection = projections->getChild(std::to_string(p));
            if (projection != nullptr && storedFloat(projection, "FocalLength", 0.0f) == focalLength) chosen = projection;
        }
        const std::array<float, 3> position =
            utils::cameraMountedLightPosition(utils::readCameraCalibrationNode(chosen));
        auto* led = leds->appendChild<axf::AxFLEDNode>();
        // The LED takes over the Id of its camera, which keeps the two associated.
        writeInt32(led, "Id", storedId(camera));
        writeFloats(led, "Position", position.data(), 3);
    }
}

}  // namespace

legacy::MeasurementCamera readCalibration(const DOMElement* element) {
    legacy::MeasurementCamera record;
    const DOMElement* intrinsic = findChildElement(element, L"intrinsic");
    const DOMElement* translation = findChildElement(element, L"translation");
    const DOMElement* rotation = findChildElement(element, L"rotation");
    // All three parts are needed for the structured form; if one is missing, the other two are
    // ignored and the element's text is read instead.
    if (intrinsic != nullptr && translation != nullptr && rotation != nullptr) {
        record.intrinsicMatrix = legacy::readMatrix3x3(intrinsic);
        record.setTranslation(legacy::readVec3(translation));
        record.setRotation(legacy::readVec3(rotation));
        const DOMElement* distortion = findChildElement(element, L"distortion");
        // A missing distortion means four zero coefficients, and it does not cause the fallback to
        // the text form.
        record.setDistortion(distortion != nullptr ? legacy::readVec4(distortion) : std::array<float, 4>{});
        // The pose is updated last, after both translation and rotation have been set.
        record.updatePose();
    } else {
        std::istringstream stream(ov::to_utf8(getText(element, false)));
        record.readCameraFile(stream);
    }
    return record;
}

ov::SpectrumArray readSpectralResponse(const DOMElement* element) {
    const DOMElement* wavelengthElement = findChildElement(element, L"wavelengths");
    const std::list<DOMElement*> responses = children(element, L"response");
    if (wavelengthElement == nullptr || responses.empty()) return {};
    const std::vector<float> wavelengths = utils::readFloatListOrThrow(wavelengthElement);
    // The row count is the number of responses, so valid channels run from 0 to that number less
    // one.
    ov::SpectrumArray array(Eigen::Map<const Eigen::VectorXf>(wavelengths.data(), Eigen::Index(wavelengths.size())),
                            responses.size());
    std::int32_t row = 0;
    for (const DOMElement* response : responses) {
        // A missing channel counts as 0, while one that does not parse or has a fraction, such as
        // 1.5, keeps the row of the response before it. The channels "2" and "x" thus both write
        // row 2, and the second replaces the first.
        if (const std::optional<double> channel = utils::parseDouble(getAttribute(response, L"channel", L"0"));
            channel && *channel == static_cast<std::int32_t>(*channel))
            row = static_cast<std::int32_t>(*channel);
        if (row < 0 || row >= array.values.rows())
            throw std::out_of_range("spectral response channel " + std::to_string(row) + " outside the rows");
        const std::vector<float> values = utils::readFloatListOrThrow(response);
        // The loop runs over the wavelengths: with three of them, the values 0.1 and 0.2 become
        // 0.1, 0.2, 0, and a fourth value would be dropped.
        for (Eigen::Index i = 0; i < array.values.cols(); ++i)
            array.values(row, i) = i < Eigen::Index(values.size()) ? values[std::size_t(i)] : 0.0f;
    }
    return array;
}

axf::AxFVyrDeviceSpecNode* importDeviceSpec(const std::string& name, axf::AxFBaseNode* deviceSpecs,
                                            const DOMElement* root, const MetaEntryMap& metaEntries,
                                            float* pixelSize, bool& pixelSizeKnown) {
    axf::AxFVyrDeviceSpecNode* existing = deviceSpecs->getChild<axf::AxFVyrDeviceSpecNode>(name);
    // A node already stored under this name is not overwritten. The new one is built under a fresh
    // name beside it, so that the two can be compared at the end.
    const std::string nodeName = existing != nullptr ? freshNodeName(deviceSpecs, name) : name;
    axf::AxFVyrDeviceSpecNode* device = deviceSpecs->createChild<axf::AxFVyrDeviceSpecNode>(nodeName, false);
    if (device == nullptr) {
        log(kError, L"Severe problem with creating an axf device node <" + ov::from_utf8(name) + L">");
        throw std::runtime_error("axf node creation failed");
    }
    writeFloat(device, "FocalLength", realAttribute(root, L"zoom", L"9"));
    device->writeWStringDataset("Manufacturer", L"OrVane");
    // An unknown unit, or none, writes no dataset, and the pixel size below then counts as
    // millimetres.
    for (const auto& [key, value] : metaEntries) {
        if (!sameWord(key, L"3DUnit")) continue;
        if (sameWord(value, L"mm")) writeFloat(device, "3DUnitMM", 1.0);
        if (sameWord(value, L"cm")) writeFloat(device, "3DUnitMM", 10.0);
        if (sameWord(value, L"m")) writeFloat(device, "3DUnitMM", 1000.0);
    }
    importQuads(device, root);
    if (const DOMElement* projectors = findChildElement(root, L"projectors")) importProjectors(device, projectors);
    if (const DOMElement* cameras = findChildElement(root, L"cameras")) {
        auto* node = device->getCamerasNode(true);
        for (const DOMElement* camera : children(cameras, L"camera")) importCamera(node, camera);
    }
    // The presence of the element decides, not its content: an empty "lights" element gives no
    // LEDs, and the cameras are not used in its place.
    if (const DOMElement* lights = findChildElement(root, L"lights"))
        importLights(device, lights);
    else
        camerasAsLights(device);

    if (const DOMElement* size = pixelSize != nullptr ? findChildElement(root, L"pixelsize") : nullptr) {
        // The unit is read back from the node and scales the size to millimetres: with "cm" stored
        // as 10, a width of 0.05 becomes 0.5. Without a "pixelsize" element both outputs keep the
        // caller's values.
        const double unit = storedFloat(device, "3DUnitMM", 1.0f);
        pixelSize[0] = static_cast<float>(realAttribute(size, L"width") * unit);
        pixelSize[1] = static_cast<float>(realAttribute(size, L"height") * unit);
        pixelSizeKnown = true;
    }

    // The comparison comes last because it needs the finished node. When the two are equal the new
    // node is removed, so the returned pointer is the only one to use afterwards.
    return removeWhenEqualToStored(deviceSpecs, existing, device) ? existing : device;
}

}  // namespace KORVELT::xml
