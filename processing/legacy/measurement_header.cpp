/*
 * Turns the XML text of a measurement header into the fields of MeasurementHeader, and puts
 * metadata back into such text. parseXml first restores starting values, then looks up the root's
 * sections in a fixed order and hands the longer ones to helpers that fill the header passed to
 * them. The order matters: the unit from the metadata scales pixel sizes, camera poses stand in
 * for an absent lights section, and target points and white-balance corners together can give the
 * pixel size. Writing goes through mergeXml, which injects a fragment into existing XML or wraps
 * it in a new document.
 */
#include "processing/legacy/measurement_header.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <list>
#include <locale>
#include <sstream>
#include <stdexcept>

#include <xercesc/dom/DOM.hpp>

#include "processing/legacy/number_parsing.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/utils/brdf_sampler.h"
#include "processing/utils/camera_calibration.h"
#include "processing/utils/float_list.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::legacy {

using xercesc::DOMElement;

namespace {

using utils::parseDoubleOrZero;
using utils::parseInt;

std::wstring attribute(const DOMElement* element, const wchar_t* name, const wchar_t* defaultValue = L"") {
    return xml::getAttribute(element, name, defaultValue);
}
std::int32_t intAttribute(const DOMElement* element, const wchar_t* name, const wchar_t* defaultValue = L"") {
    return parseInt(attribute(element, name, defaultValue));
}
float numberAttribute(const DOMElement* element, const wchar_t* name) {
    return static_cast<float>(parseDoubleOrZero(attribute(element, name)));
}
std::string textAttribute(const DOMElement* element, const wchar_t* name) {
    return utils::toLatin1String(attribute(element, name));
}

// Two strings count as equal when neither sorts before the other under the case-insensitive
// ordering.
bool equalIgnoringCase(const std::wstring& a, const std::wstring& b) {
    const xml::CaseInsensitiveLess less;
    return !less(a, b) && !less(b, a);
}
bool equalIgnoringCase(const std::string& a, const char* b) {
    const CaseInsensitiveStringLess less;
    return !less(a, b) && !less(b, a);
}

// The elements still belong to their document, so the returned pointers must not be used after it
// is released.
std::list<DOMElement*> children(const DOMElement* parent, const wchar_t* tag) {
    std::list<DOMElement*> found;
    xml::findChildElements(parent, found, tag);
    return found;
}

// A missing list element reads as an empty list, so the callers' length checks report it.
std::vector<float> floatsOf(const DOMElement* element) {
    return element != nullptr ? utils::readFloatListOrThrow(element) : std::vector<float>();
}

// The map only views the vector's memory; returning it as a VectorXf copies the values, so the
// result outlives the argument.
Eigen::VectorXf vectorOf(const std::vector<float>& values) {
    return Eigen::Map<const Eigen::VectorXf>(values.data(), static_cast<Eigen::Index>(values.size()));
}

// The wavelengths and values of a spectrum element's two children; `message` when they differ
// in length.
ov::Spectrum readLightSpectrum(const DOMElement* element, const char* message) {
    // With both children absent the two lists are empty and equally long, which gives an empty
    // spectrum. One absent child beside a filled one fails the length check.
    const std::vector<float> wavelengths = floatsOf(xml::findChildElement(element, L"wavelengths"));
    const std::vector<float> values = floatsOf(xml::findChildElement(element, L"spectrum"));
    if (wavelengths.size() != values.size()) throw std::runtime_error(message);
    return ov::Spectrum(vectorOf(wavelengths), vectorOf(values));
}

// Patterns take one or two %i conversions; with a single one, b is passed but ignored. snprintf
// cuts a message at 159 characters and still terminates it.
std::string format(const char* pattern, int a, int b = 0) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

float length3(const utils::Vector3f& a, const utils::Vector3f& b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
float length2(const utils::Vector2f& a, const utils::Vector2f& b) {
    const float d[2] = {a[0] - b[0], a[1] - b[1]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1]);
}

// Carries the sizes and the flat value array over unchanged, without reordering or transposing, so
// the sampler sees the element order that readFloatMatrix produced.
utils::FactorMatrix toFactorMatrix(const utils::FloatMatrix& m) {
    utils::FactorMatrix factor;
    // Sizes beyond int leave an empty matrix, which the sampler refuses.
    if (m.rows > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
        m.columns > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return factor;
    factor.rows = static_cast<int>(m.rows);
    factor.cols = static_cast<int>(m.columns);
    factor.values.assign(m.values.data(), m.values.data() + m.values.size());
    return factor;
}

// Stores each entry under its name and also interprets four known names. A name that comes twice
// keeps its last value, both in the map and in the derived fields.
void readMeta(MeasurementHeader& header, const DOMElement* meta) {
    for (const DOMElement* entry : children(meta, L"entry")) {
        const std::wstring name = attribute(entry, L"name");
        const std::wstring value = attribute(entry, L"value");
        header.metaEntries[name] = value;
        if (equalIgnoringCase(name, L"Name")) {
            header.measurementName = utils::toLatin1String(value);
        } else if (equalIgnoringCase(name, L"Owner")) {
            header.owner = utils::toLatin1String(value);
        } else if (equalIgnoringCase(name, L"3DUnit")) {
            // The factor converts a length to millimetres: 2.5 in cm becomes 2.5 * 10 = 25. An
            // unknown unit matches no branch and leaves the factor parseXml set beforehand, which
            // is 10.
            if (equalIgnoringCase(value, L"mm"))
                header.unitScale = 1.0f;
            else if (equalIgnoringCase(value, L"cm"))
                header.unitScale = 10.0f;
            else if (equalIgnoringCase(value, L"m"))
                header.unitScale = 1000.0f;
        } else if (equalIgnoringCase(name, L"Handedness")) {
            // Any value other than "right" reads as left-handed.
            header.rightHandedMeta = equalIgnoringCase(value, L"right");
        }
    }
}

// Builds one record per camera id from its sensor data, region, calibration and spectral data. It
// takes the root as well because the zoom level to select is an attribute there, 9 when absent.
void readCameras(MeasurementHeader& header, const DOMElement* root, const DOMElement* camerasElement) {
    const std::int32_t zoomLevel = intAttribute(root, L"zoom", L"9");
    std::list<DOMElement*> elements = children(camerasElement, L"camconfig");
    // Splicing puts the camconfig elements ahead of the camera elements, so a camconfig wins when
    // both define the same id.
    elements.splice(elements.end(), children(camerasElement, L"camera"));
    for (const DOMElement* element : elements) {
        const std::int32_t id = xml::hasAttribute(element, L"id") ? intAttribute(element, L"id")
                                                                   : intAttribute(element, L"camera");
        // Skipping this early also means that a repeated definition is not checked: one without
        // calibration does not throw.
        if (header.cameras.count(id) != 0) continue;  // the first definition of an id wins

        MeasurementCamera camera;
        camera.id = id;
        // Collected here and applied after the calibration. The element's own attributes come
        // first and may be replaced by the physical settings below; with neither, theta and phi
        // stay 0.
        std::optional<std::pair<float, float>> angles;
        if (xml::hasAttribute(element, L"theta"))
            angles = std::make_pair(numberAttribute(element, L"theta"), numberAttribute(element, L"phi"));

        if (const DOMElement* physical = xml::findChildElement(element, L"physical")) {
            camera.hasPhysical = true;
            const auto settings = xml::readAttributeMap(physical, L"setting", L"name", L"value");
            // Two layouts are accepted: named setting children, or, when there are none,
            // lower-case attributes on the physical element itself. Either way a missing sensor
            // size reads as 2048.
            if (!settings.empty()) {
                camera.sensorWidth = parseInt(utils::lookupSetting(settings, L"SensorWidth", L"2048"));
                camera.sensorHeight = parseInt(utils::lookupSetting(settings, L"SensorHeight", L"2048"));
                // Both settings must be present to replace the angles, so a pair is never mixed
                // from two sources.
                if (utils::hasSetting(settings, L"Theta") && utils::hasSetting(settings, L"Phi"))
                    angles = std::make_pair(static_cast<float>(parseDoubleOrZero(utils::lookupSetting(settings, L"Theta", L""))),
                                            static_cast<float>(parseDoubleOrZero(utils::lookupSetting(settings, L"Phi", L""))));
            } else {
                camera.sensorWidth = intAttribute(physical, L"sensorwidth", L"2048");
                camera.sensorHeight = intAttribute(physical, L"sensorheight", L"2048");
            }
        }

        if (const DOMElement* roi = xml::findChildElement(element, L"roi")) {
            // The second argument is a size, not a corner: a roi element without attributes gives
            // an origin of (0, 0) and a size of 100 by 100.
            camera.roi = utils::makeClosedInterval(
                {intAttribute(roi, L"left", L"0"), intAttribute(roi, L"top", L"0")},
                {static_cast<std::uint32_t>(intAttribute(roi, L"width", L"100")),
                 static_cast<std::uint32_t>(intAttribute(roi, L"height", L"100"))});
        }

        const DOMElement* calib3d = xml::findChildElement(element, L"calib3d");
        if (calib3d == nullptr) throw std::runtime_error(format("Camera %i: no 'calib3d' part", id));
        const DOMElement* zoom = nullptr;
        // The first entry with the wanted zoom is used. No nearest level is substituted; without
        // an exact match the whole parse fails.
        for (const DOMElement* candidate : children(calib3d, L"zoom")) {
            if (intAttribute(candidate, L"zoom") == zoomLevel) {
                zoom = candidate;
                break;
            }
        }
        if (zoom == nullptr)
            throw std::runtime_error(format("Camera %i: 'calib3d' does not contain information for zoom %i", id, zoomLevel));

        const DOMElement* intrinsic = xml::findChildElement(zoom, L"intrinsic");
        const DOMElement* translation = xml::findChildElement(zoom, L"translation");
        const DOMElement* rotation = xml::findChildElement(zoom, L"rotation");
        // The separate elements are used when these three are all there. If even one is missing,
        // the others are ignored and the zoom element's own text is read as a camera file.
        if (intrinsic != nullptr && translation != nullptr && rotation != nullptr) {
            camera.intrinsicMatrix = readMatrix3x3(intrinsic);
            // Each of the two setters recomputes the pose. The first still combines the new
            // translation with the old rotation; the second call makes matrix and centre
            // consistent, so no explicit updatePose is needed.
            camera.setTranslation(readVec3(translation));
            camera.setRotation(readVec3(rotation));
            const DOMElement* distortion = xml::findChildElement(zoom, L"distortion");
            // An absent distortion element means zero coefficients, not an error.
            camera.setDistortion(distortion != nullptr ? readVec4(distortion) : std::array<float, 4>{});
        } else {
            std::istringstream file(utils::toLatin1String(xml::getText(zoom, false)));
            camera.readCameraFile(file);
        }

        if (angles) {
            camera.theta = angles->first;
            camera.phi = angles->second;
        }
        if (const DOMElement* response = xml::findChildElement(element, L"spectralresp"))
            camera.spectralResponse = readSpectralResponse(response);
        if (const DOMElement* matrices = xml::findChildElement(element, L"colormatrices"))
            camera.colorMatrices = readColorMatrices(matrices);
        header.cameras.emplace(id, std::move(camera));
    }
}

constexpr const char* kLightSpectrumMismatch = "Inconsistency between wavelengths and spectrum in light part of XML";

// Reads point lights and slit lights into two separate maps, so the same id may occur in both.
// Within one map a later element replaces an earlier one with the same id, the opposite of the
// rule for cameras.
void readLights(MeasurementHeader& header, const DOMElement* lightsElement) {
    for (const DOMElement* element : children(lightsElement, L"light")) {
        const std::int32_t id = xml::hasAttribute(element, L"id") ? intAttribute(element, L"id")
                                                                   : intAttribute(element, L"light");
        const DOMElement* position = xml::findChildElement(element, L"position");
        // A position is required for a point light, while its spectrum may be absent and then
        // stays default-constructed.
        if (position == nullptr) throw std::runtime_error("Could not find <position> element in <light> element");
        MeasurementLight light;
        light.position = readVec3(position);
        if (const DOMElement* spectrum = xml::findChildElement(element, L"spectrum"))
            light.spectrum = readLightSpectrum(spectrum, kLightSpectrumMismatch);
        header.lights[id] = std::move(light);
    }
    for (const DOMElement* element : children(lightsElement, L"linearlight")) {
        const std::int32_t id = intAttribute(element, L"id");
        const DOMElement* calib3d = xml::findChildElement(element, L"calib3d");
        // The geometry may sit inside a calib3d child or directly in the linearlight element. The
        // spectrum is looked up on the linearlight element in both cases.
        const DOMElement* search = calib3d != nullptr ? calib3d : element;
        // The order of this array fixes the indices used below: corner, x edge, y edge, rotation
        // axis, rotation centre.
        const DOMElement* vectors[5] = {
            xml::findChildElement(search, L"slitlefttop"), xml::findChildElement(search, L"slitx"),
            xml::findChildElement(search, L"slity"), xml::findChildElement(search, L"rotaxis"),
            xml::findChildElement(search, L"rotcenter")};
        for (const DOMElement* v : vectors)
            if (v == nullptr)
                throw std::runtime_error(
                    "Could not find one of the elements <slitlefttop>,<slitx>,<slity>,<rotaxis>,<rotcenter> in "
                    "<linearlight> element");
        MeasurementLinearLight light;
        light.slitLeftTop = readVec3(vectors[0]);
        light.slitX = readVec3(vectors[1]);
        light.slitY = readVec3(vectors[2]);
        light.rotationAxis = readVec3(vectors[3]);
        light.rotationCenter = readVec3(vectors[4]);
        const DOMElement* offset = xml::findChildElement(search, L"angleoffset");
        // A child element takes precedence over an attribute of the same name on the element that
        // holds the geometry.
        light.angleOffset = offset != nullptr ? numberAttribute(offset, L"value") : numberAttribute(search, L"angleoffset");
        if (const DOMElement* spectrum = xml::findChildElement(element, L"spectrum"))
            light.spectrum = readLightSpectrum(spectrum, kLightSpectrumMismatch);
        header.linearLights[id] = std::move(light);
    }
}

void readSynthMap(MeasurementHeader& header, const DOMElement* element) {
    const std::int32_t width = intAttribute(element, L"width");
    const std::int32_t height = intAttribute(element, L"height");
    // Multiplying in 64 bits keeps the check meaningful: 65536 by 65536 is 4294967296 here and is
    // refused, while in 32 bits it would wrap to 0 and pass as an empty map. The signs are tested
    // separately because two negative sizes have a positive product.
    const std::int64_t count = static_cast<std::int64_t>(width) * height;
    if (width < 0 || height < 0 || count > std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("Invalid size of 'SynthMap' in Xml-Header!");
    // A zero-sized map stays an empty texture and its text is not read, but the tile fields below
    // are still set.
    header.synthMap = utils::Texture<unsigned char>();
    if (count != 0) {
        header.synthMap = utils::Texture<unsigned char>(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 1, 1);
        // Missing numbers leave zeros; a token that is no number ends the reading.
        std::istringstream stream(utils::toLatin1String(xml::getText(element, false)));
        // A new stream takes the global locale, which might accept digit grouping; the classic one
        // does not.
        stream.imbue(std::locale::classic());
        unsigned char* texels = header.synthMap.data();
        for (std::int64_t i = 0; i < count; ++i) {
            // Extracting into an unsigned char would read one character rather than a number, so
            // the value goes through a wide integer.
            unsigned long long value = 0;
            if (!(stream >> value)) break;
            // Only the low byte is kept: 255 stays 255, and 300 becomes 44.
            texels[i] = static_cast<unsigned char>(value & 0xFF);
        }
    }
    header.tileWidth = intAttribute(element, L"tilewidth");
    header.tileHeight = intAttribute(element, L"tileheight");
    header.numTilesX = intAttribute(element, L"numtilesX");
    header.numTilesY = intAttribute(element, L"numtilesY");
}

// Stores four image points per pair of camera id and rotation; a repeated pair replaces the
// earlier points. The points keep their document order, which parseXml relies on when it measures
// the edges from corner 0 to corners 1 and 3.
void readWhiteBalanceCorners(MeasurementHeader& header, const DOMElement* element) {
    header.cornersUndistorted = intAttribute(element, L"undistorted", L"1") != 0;
    for (const DOMElement* camera : children(element, L"camera")) {
        const std::pair<std::int32_t, float> key(intAttribute(camera, L"camera"), numberAttribute(camera, L"rotation"));
        const std::list<DOMElement*> corners = children(camera, L"corner");
        // Checked before the fixed array is filled, so the index i below cannot run past its end.
        if (corners.size() != 4)
            throw std::runtime_error("Number of corner elements in 'corners/camera' not FOUR (4) in Xml-Header!");
        std::array<utils::Vector2f, 4> points{};
        std::size_t i = 0;
        for (const DOMElement* corner : corners) {
            const std::string text = utils::toLatin1String(xml::getText(corner, false));
            // Splits at the first comma: "12.5,40" has it at index 4, which gives "12.5" for x and
            // "40" for y. An empty text or one without a comma throws.
            const std::size_t comma = text.find(',');
            if (text.empty() || comma == std::string::npos)
                throw std::runtime_error("Format of corner not understood: " + text);
            points[i][0] = static_cast<float>(parseDoubleOrZero(text.substr(0, comma).c_str()));
            points[i][1] = static_cast<float>(parseDoubleOrZero(text.c_str() + comma + 1));
            ++i;
        }
        header.whiteBalanceCorners[key] = points;
    }
}

}  // namespace

// Xerces has to be initialised before its DOM and parser can be used, so constructing a header
// takes care of it ahead of parseXml.
MeasurementHeader::MeasurementHeader() { xml::initializeXerces(); }
MeasurementHeader::~MeasurementHeader() = default;
// The copy shares the BRDF sampler through its shared pointer. A later parseXml on either header
// drops its own pointer and builds a new sampler, which leaves the other header's sampler
// untouched.
MeasurementHeader::MeasurementHeader(const MeasurementHeader&) = default;
MeasurementHeader& MeasurementHeader::operator=(const MeasurementHeader&) = default;

// Reads a header text into this object in place. Errors in a section are thrown as they are met,
// so after an exception the object holds the sections read up to that point and should be parsed
// again before use.
void MeasurementHeader::parseXml(const std::string& text, const MeasurementHeaderDefaults& defaults) {
    cameras.clear();
    lights.clear();
    linearLights.clear();
    metaEntries.clear();
    whiteBalanceCorners.clear();
    lightSpectrum = ov::Spectrum();
    spectralResponse = ov::SpectrumArray();
    spectra = ov::SpectrumArray();
    synthMap = utils::Texture<unsigned char>();
    // Without a complete turntable element the axis points along negative z through the origin.
    turntableAxis = {0.0f, 0.0f, -1.0f};
    turntableCenter = {0.0f, 0.0f, 0.0f};
    hasTargetPositions = false;
    rightHanded = false;
    cornersUndistorted = true;
    // An empty rect later tells the parser that the document gave no rectangle, which is one
    // condition for deriving the pixel size from the corners.
    rect.reset();
    blendArea = totalHorizontal = totalVertical = 0;
    down = 0.0f;
    measurementName.clear();
    owner.clear();
    // Lengths count as centimetres until a 3DUnit entry says otherwise.
    unitScale = 10.0f;
    rightHandedMeta = false;
    brdfSampler.reset();
    // The caller's defaults hold until an element of the document replaces them.
    pixelSize = defaults.pixelSize;
    phongExponent = defaults.phongExponent;
    renderQuality = defaults.renderQuality;

    // Empty input is not an error: a message goes to standard output and the header keeps the
    // values set above. The stored text is replaced only past this point.
    if (text.empty()) {
        std::fputs("Xml not found!", stdout);
        std::fflush(stdout);
        return;
    }

    xmlText = text;
    const XmlDocPtr document = xml::parseXmlString(text);
    const DOMElement* root = xml::getRootElement(document);

    // The metadata comes first because unitScale enters each pixel-size calculation below.
    if (const DOMElement* meta = xml::findChildElement(root, L"meta")) readMeta(*this, meta);
    // A starting value; a Handedness param of the target points can still override it.
    rightHanded = rightHandedMeta;

    // The pixel counts that the target's edges are divided by when there is no rect element.
    std::uint32_t totalWidth = 2048;
    std::uint32_t totalHeight = 2048;
    if (const DOMElement* element = xml::findChildElement(root, L"rect")) {
        blendArea = intAttribute(element, L"blendarea");
        down = numberAttribute(element, L"down");
        // The edges become an origin and a size: left 10 and right 110 pass 10 as the start and
        // 100 as the size.
        const std::int32_t left = intAttribute(element, L"left");
        const std::int32_t top = intAttribute(element, L"top");
        const std::int32_t right = intAttribute(element, L"right");
        const std::int32_t bottom = intAttribute(element, L"bottom");
        // A single total applies to both axes and hides the separate totals.
        if (xml::hasAttribute(element, L"total")) {
            totalHorizontal = totalVertical = intAttribute(element, L"total");
        } else {
            totalHorizontal = intAttribute(element, L"totalhor");
            totalVertical = intAttribute(element, L"totalver");
        }
        // The differences wrap as the stored 32-bit cardinalities do, without signed overflow.
        rect = utils::makeClosedInterval(
            {left, top}, {static_cast<std::uint32_t>(static_cast<std::int64_t>(right) - left),
                          static_cast<std::uint32_t>(static_cast<std::int64_t>(bottom) - top)});
        totalWidth = static_cast<std::uint32_t>(totalHorizontal);
        totalHeight = static_cast<std::uint32_t>(totalVertical);
    }

    // A pixel size written in the document outranks both derivations, from the target points here
    // and from the white-balance corners at the end.
    bool explicitPixelSize = false;
    if (const DOMElement* element = xml::findChildElement(root, L"pixelsize")) {
        pixelSize = utils::scaleVector2({numberAttribute(element, L"width"), numberAttribute(element, L"height")}, unitScale);
        explicitPixelSize = true;
    }

    if (const DOMElement* element = xml::findChildElement(root, L"target3dpos")) {
        const std::list<DOMElement*> points = children(element, L"point");
        // Exactly four points are needed, since targetPositions is filled by index. Point 0 is the
        // shared corner: the edge to point 1 gives the horizontal size and the edge to point 3 the
        // vertical one.
        if (points.size() != 4)
            throw std::runtime_error("Number of point elements in 'target3dpos' not FOUR (4) in Xml-Header!");
        hasTargetPositions = true;
        std::size_t i = 0;
        for (const DOMElement* point : points) targetPositions[i++] = readVec3(point);
        // An edge length in millimetres divided by its pixel count: an edge of 10 with a unitScale
        // of 10 over 2000 pixels gives 10 * 10 / 2000 = 0.05. This needs the totals from the rect
        // element, so that section is read earlier.
        if (!explicitPixelSize) {
            // A total of 0 would give an infinite size: the axis keeps what it had.
            if (totalWidth != 0)
                pixelSize[0] = length3(targetPositions[1], targetPositions[0]) * unitScale / static_cast<float>(totalWidth);
            if (totalHeight != 0)
                pixelSize[1] = length3(targetPositions[3], targetPositions[0]) * unitScale / static_cast<float>(totalHeight);
        }
        // With several Handedness params the last one decides, and a value other than "right"
        // turns a right-handed setting from the metadata off.
        for (const DOMElement* param : children(element, L"param"))
            if (equalIgnoringCase(textAttribute(param, L"name"), "Handedness"))
                rightHanded = equalIgnoringCase(textAttribute(param, L"value"), "right");
    }

    if (const DOMElement* element = xml::findChildElement(root, L"avgbrdf")) phongExponent = numberAttribute(element, L"phongE");
    if (const DOMElement* element = xml::findChildElement(root, L"renderquality")) renderQuality = intAttribute(element, L"default");
    if (const DOMElement* element = xml::findChildElement(root, L"copyright")) copyrightMessage = textAttribute(element, L"message");

    if (const DOMElement* element = xml::findChildElement(root, L"brdfsampler")) {
        const std::int32_t thetaO = intAttribute(element, L"thetao");
        const std::int32_t phiO = intAttribute(element, L"phio");
        const std::int32_t thetaH = intAttribute(element, L"thetah");
        const std::int32_t phiH = intAttribute(element, L"phih");
        const std::int32_t K = intAttribute(element, L"K");
        utils::FloatMatrix G, F;
        // The flags record that a matrix element was present, whatever its size.
        bool haveG = false, haveF = false;
        for (const DOMElement* matrix : children(element, L"matrix")) {
            const std::string name = textAttribute(matrix, L"name");
            if (equalIgnoringCase(name, "G")) {
                readFloatMatrix(G, matrix);
                haveG = true;
            } else if (equalIgnoringCase(name, "F")) {
                readFloatMatrix(F, matrix);
                haveF = true;
            }
        }
        // The factorised sampler needs both matrices. With one of them absent no sampler is built
        // and the pointer stays null, so users of brdfSampler have to test it.
        if (haveG && haveF) {
            brdfSampler = std::make_shared<utils::FactorizedBRDFSampler>();
            brdfSampler->build(thetaO, phiO, thetaH, phiH, K, toFactorMatrix(G), toFactorMatrix(F));
        }
    }

    if (const DOMElement* element = xml::findChildElement(root, L"pertubation")) {
        perturbationSize = intAttribute(element, L"size");
        perturbationPersistence = numberAttribute(element, L"persistence");
        perturbationOctaves = intAttribute(element, L"octaves");
        perturbationWeight = numberAttribute(element, L"weight");
        perturbationScale = numberAttribute(element, L"scale");
    }

    // Cameras are read ahead of the lights because the fallback below takes its positions from
    // their poses.
    if (const DOMElement* element = xml::findChildElement(root, L"cameras")) readCameras(*this, root, element);
    if (const DOMElement* element = xml::findChildElement(root, L"lights")) {
        readLights(*this, element);
    } else {
        // Without a lights element each camera gets a light under its own id, placed from its
        // rotation and centre. A lights element that is present but empty does not trigger this
        // and leaves the document without lights.
        for (const auto& [id, camera] : cameras) {
            MeasurementLight light;
            light.position = utils::cameraMountedLightPosition(camera.rotationMatrix, camera.cameraPosition);
            lights[id] = std::move(light);
        }
    }

    if (const DOMElement* element = xml::findChildElement(root, L"turntable")) {
        const DOMElement* axis = xml::findChildElement(element, L"rotaxis");
        const DOMElement* center = xml::findChildElement(element, L"rotcenter");
        // Axis and centre are taken as a pair; if either is missing, both keep their starting
        // values.
        if (axis != nullptr && center != nullptr) {
            turntableAxis = readVec3(axis);
            turntableCenter = readVec3(center);
        }
    }

    if (const DOMElement* element = xml::findChildElement(root, L"wbcorners")) readWhiteBalanceCorners(*this, element);
    if (const DOMElement* element = xml::findChildElement(root, L"SynthMap")) readSynthMap(*this, element);
    if (const DOMElement* element = xml::findChildElement(root, L"spectralresp")) spectralResponse = readSpectralResponse(element);
    if (const DOMElement* element = xml::findChildElement(root, L"lightspectrum"))
        lightSpectrum = readLightSpectrum(element, "Inconsistency between wavelengths and values in common light spectrum of XML");
    colorMatrices.clear();
    if (const DOMElement* element = xml::findChildElement(root, L"colormatrices")) colorMatrices = readColorMatrices(element);
    if (const DOMElement* element = xml::findChildElement(root, L"spectra")) spectra = readSpectrumArray(element, L"spectrum");

    // With no rectangle the division above used the assumed 2048 pixels. Given target points and
    // measured corners, the real edge lengths in the image replace that estimate.
    if (!explicitPixelSize && !rect && hasTargetPositions && !whiteBalanceCorners.empty()) {
        // One camera and rotation is enough here: the first entry of the map supplies the corners,
        // and the others are not consulted or averaged.
        const std::array<utils::Vector2f, 4>& c = whiteBalanceCorners.begin()->second;
        // Coinciding corners would divide by zero: the axis keeps what it had.
        const float cornerX = length2(c[0], c[1]);
        const float cornerY = length2(c[0], c[3]);
        // Target edge over image edge: a length of 10 with a unitScale of 10 across 400 pixels
        // gives 0.25. Corners and target points must list the same physical points in the same
        // order, or the edges would not correspond.
        if (cornerX != 0.0f) pixelSize[0] = unitScale * length3(targetPositions[0], targetPositions[1]) / cornerX;
        if (cornerY != 0.0f) pixelSize[1] = unitScale * length3(targetPositions[0], targetPositions[3]) / cornerY;
    }
}

// Builds a small document with a meta root and one entry per pair, then merges it into text, which
// is both input and output. The entries come from the parameter, not from a parsed header.
void MeasurementHeader::writeXml(std::string& text, const utils::CaseInsensitiveWStringMap& metaEntries) {
    const XmlDocPtr document = xml::createDocument(L"meta");
    xercesc::DOMElement* root = xml::getRootElement(document);
    for (const auto& [name, value] : metaEntries) {
        xercesc::DOMElement* entry = xml::appendChildElement(root, L"entry");
        xml::setAttribute(entry, L"name", name);
        xml::setAttribute(entry, L"value", value);
    }
    // ISO-8859-1 matches the declaration mergeXml writes when it starts a new document around the
    // fragment.
    mergeXml(text, xml::serializeIso88591(document));
}

// Non-empty text is parsed, extended and written back as UTF-8. Empty text becomes a new
// measurement document with the fragment as its content.
void MeasurementHeader::mergeXml(std::string& text, const std::string& fragment) {
    if (!text.empty()) {
        const XmlDocPtr document = xml::parseXmlString(text);
        xml::InjectXml(document, fragment);
        text = xml::serializeUtf8(document);
        return;
    }
    std::size_t start = 0;
    // An XML declaration may stand only at the very start of a document, so the fragment's own one
    // is cut before it is placed inside the measurement element, together with the line breaks
    // after it.
    if (fragment.compare(0, 2, "<?") == 0) {
        const std::size_t end = fragment.find("?>");
        // A declaration that is never closed leaves nothing to insert, and the result is a
        // measurement element without content.
        start = end != std::string::npos ? end + 2 : fragment.size();
        while (start < fragment.size() && (fragment[start] == '\n' || fragment[start] == '\r')) ++start;
    }
    text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<measurement>\n" + fragment.substr(start) + "\n</measurement>\n";
}

}  // namespace KORVELT::legacy
