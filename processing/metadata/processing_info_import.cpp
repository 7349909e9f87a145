/*
 * Turns the acquisition part of an XML measurement header into a processing-info node. The writing
 * step fills region, 3-D target, turntable and camera corners in that order, because the region's
 * totals divide the target's edges and the corner rule for the pixel size reads back what was
 * stored before. A pixel size the caller does not know comes from target edges over totals, else
 * from target edges over image corners, else from the default. The importing step adds reuse: it
 * finds the stored node, writes a new one beside it and drops the new one when both are equal.
 */
#include "processing/metadata/processing_info_import.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <list>
#include <stdexcept>

#include <xercesc/dom/DOMElement.hpp>

#include "axf/axf_file.h"
#include "axf/document.h"
#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/regular_nodes.h"
#include "libs/base/ascii.h"
#include "libs/base/string_conversion.h"
#include "libs/base/utf16_units.h"
#include "processing/legacy/header_values.h"
#include "processing/legacy/number_parsing.h"
#include "processing/metadata/xml_helpers.h"
#include "processing/metadata/xml_import_values.h"
#include "processing/metadata/xml_logger.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::xml {
namespace {

using xercesc::DOMElement;
using Vec3 = std::array<float, 3>;
using namespace detail;

// The default when the header gives no way to infer the resolution: 105/1024 mm.
constexpr float kDefaultPixelSize = 0.1025390625f;

// Euclidean distance over the first n components, summed in double: (0, 0, 0) and (3, 4, 0) give
// 5.
float distance(const float* a, const float* b, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return static_cast<float>(std::sqrt(sum));
}

// "x,y": split at the first comma, both halves read as reals.
std::array<float, 2> readCorner(const DOMElement* corner) {
    const std::wstring text = getText(corner, false);
    const std::size_t comma = text.find(L',');
    if (comma == std::wstring::npos)
        throw std::runtime_error("Format of corner not understood: " + utils::toPlainAsciiString(text));
    return {static_cast<float>(utils::parseDoubleOrZero(text.substr(0, comma))),
            static_cast<float>(utils::parseDoubleOrZero(text.substr(comma + 1)))};
}

// Sets the pixel size only from finite, positive results: a zero total or coinciding corners
// leave it unknown, so the next rule or the default applies.
bool setPixelSize(float* pixelSize, double x, double y) {
    // NaN needs the isfinite test because it compares false with x <= 0. Both values are tested
    // before either is stored, so a refusal leaves the array as it was.
    if (!std::isfinite(x) || !std::isfinite(y) || x <= 0 || y <= 0) return false;
    pixelSize[0] = static_cast<float>(x);
    pixelSize[1] = static_cast<float>(y);
    return true;
}

// Stores the edges as origin and size: top 10 and bottom 110 give Top 10 and Height 100. The
// totals also go back to the caller, which divides the target's edge lengths by them.
void importRect(axf::AxFProcessingInfoNode* info, const DOMElement* rect, std::uint32_t& totalHor,
                std::uint32_t& totalVer) {
    axf::AxFRoiNode* roi = info->getRoiNode(true);
    const std::int64_t top = intAttribute(rect, L"top");
    const std::int64_t left = intAttribute(rect, L"left");
    writeInt32(roi, "Top", top);
    writeInt32(roi, "Left", left);
    writeInt32(roi, "Height", intAttribute(rect, L"bottom") - top);
    writeInt32(roi, "Width", intAttribute(rect, L"right") - left);
    writeFloat(roi, "Angle", realAttribute(rect, L"angle"));
    writeUInt32(roi, "BlendArea", static_cast<std::uint32_t>(intAttribute(rect, L"blendarea")));
    // One "total" serves both directions. Without it, a missing "totalhor" or "totalver" is taken
    // as 0, not as the caller's 2048; the later division then gives no finite value and
    // setPixelSize refuses it.
    if (hasAttribute(rect, L"total")) {
        totalHor = totalVer = static_cast<std::uint32_t>(intAttribute(rect, L"total"));
    } else {
        totalHor = static_cast<std::uint32_t>(intAttribute(rect, L"totalhor", L"0"));
        totalVer = static_cast<std::uint32_t>(intAttribute(rect, L"totalver", L"0"));
    }
    writeUInt32(roi, "TotalHorizontal", totalHor);
    writeUInt32(roi, "TotalVertical", totalVer);
    writeFloat(roi, "ZOffset", realAttribute(rect, L"down"));
}

// Axis and centre are written even without a turntable element, as (0, 0, -1) and the origin. A
// pose whose vectors cannot be read or written is logged and passed over, so the remaining poses
// are still imported.
void importTurnTable(axf::AxFProcessingInfoNode* info, const DOMElement* root) {
    axf::AxFTurnTableNode* table = info->getTurnTableNode(true);
    Vec3 axis{0, 0, -1};
    Vec3 center{0, 0, 0};
    const DOMElement* turntable = findChildElement(root, L"turntable");
    if (const DOMElement* e = turntable ? findChildElement(turntable, L"rotaxis") : nullptr) axis = legacy::readVec3(e);
    if (const DOMElement* e = turntable ? findChildElement(turntable, L"rotcenter") : nullptr)
        center = legacy::readVec3(e);
    writeFloats(table, "RotAxis", axis.data(), 3);
    writeFloats(table, "RotCenter", center.data(), 3);
    if (turntable == nullptr) return;
    for (const DOMElement* pose : children(findChildElement(turntable, L"transformations"), L"pose")) {
        const double angle = realAttribute(pose, L"angle");
        try {
            const auto vector = [&](const wchar_t* tag) {
                const DOMElement* e = findChildElement(pose, tag);
                if (e == nullptr) throw std::runtime_error("tag <" + ov::to_utf8(tag) + "> not found");
                return Vec3{static_cast<float>(realAttribute(e, L"x")), static_cast<float>(realAttribute(e, L"y")),
                            static_cast<float>(realAttribute(e, L"z"))};
            };
            // Both vectors are read before the transformation node is requested, so a pose that
            // lacks one of them does not get as far as creating a node.
            const Vec3 rotation = vector(L"rotation");
            const Vec3 translation = vector(L"translation");
            axf::AxFRegularNode* node = table->getTransformation(angle, true);
            if (node == nullptr) continue;
            writeFloats(node, "Rotation", rotation.data(), 3);
            writeFloats(node, "Translation", translation.data(), 3);
        } catch (const std::exception& e) {
            log(kError, L"Failed to read turntable pose '" + getAttribute(pose, L"angle", L"") + L"' from XML: " +
                            ov::from_utf8(e.what()));
        }
    }
}

// Stores one item per camera with its four image corners. Unlike a bad turntable pose, a wrong
// corner count or a corner without a comma throws out of the whole import.
void importCorners(axf::AxFProcessingInfoNode* info, const DOMElement* wbcorners) {
    auto* positions = info->getTargetPos2DNode(true);
    writeInt32(positions, "Undistorted", intAttribute(wbcorners, L"undistorted", L"1"));
    for (const DOMElement* camera : children(wbcorners, L"camera")) {
        auto* item = positions->appendChild<axf::AxFRegularNode>();
        if (item == nullptr) throw std::runtime_error("axf node creation failed");
        writeInt32(item, "CameraId", intAttribute(camera, L"camera"));
        writeFloat(item, "Rotation", realAttribute(camera, L"rotation"));
        const std::list<DOMElement*> corners = children(camera, L"corner");
        // The array below has room for exactly four pairs, so the count must be settled before the
        // loop writes into it.
        if (corners.size() != 4)
            throw std::runtime_error("Number of corner elements in 'corners/camera' not FOUR (4) in Xml-Header!");
        std::array<float, 8> values{};
        std::size_t i = 0;
        for (const DOMElement* corner : corners) {
            const std::array<float, 2> c = readCorner(corner);
            values[i++] = c[0];
            values[i++] = c[1];
        }
        // Four rows of x and y: corner k lies at values[2k] and values[2k + 1], the layout that
        // pixelSizeFromCorners relies on.
        const std::uint64_t extent[2] = {4, 2};
        item->writeFloatDataset("Corners", values.data(), 2, extent);
    }
}

// Divides target edges in millimetres by the same edges in the image, using the item "0" alone.
// Corners 0 and 1 give x, corners 0 and 3 give y: 50 units at unitMM 1 across 500 image units give
// 0.1.
bool pixelSizeFromCorners(axf::AxFProcessingInfoNode* info, float unitMM, float* pixelSize) {
    if (!info->hasTargetPos3D() || !info->hasTargetPos2D()) return false;
    // The presence tests above must come first, since the 2-D node is dereferenced here directly.
    auto* first = dynamic_cast<axf::AxFBaseNode*>(info->getTargetPos2DNode(false)->getChild("0"));
    std::array<float, 12> p{};
    std::array<float, 8> c{};
    if (first == nullptr || !info->readTargetPos3D(p.data()) || !first->readFloatOrHalf("Corners", c.data(), 8))
        return false;
    return setPixelSize(pixelSize, double(distance(&p[0], &p[3], 3)) * unitMM / distance(&c[0], &c[2], 2),
                        double(distance(&p[0], &p[9], 3)) * unitMM / distance(&c[0], &c[6], 2));
}

}  // namespace

std::string freshNodeName(axf::AxFBaseNode* parent, const std::string& name) {
    if (!parent->hasChild(name)) return name;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct instead of the static buffer that localtime shares
    // between calls.
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    return name + "_" + stamp;
}

bool removeWhenEqualToStored(axf::AxFBaseNode* parent, axf::AxFBaseNode* stored, axf::AxFBaseNode* fresh) {
    // Without this test, a node passed as both arguments would be found equal to itself and
    // removed.
    if (stored == nullptr || stored == fresh) return false;
    axf::AxFDocument before(stored, nullptr, false);
    axf::AxFDocument after(fresh, nullptr, false);
    // A new node written beside a stored one carries a stamped name, so the root names are aligned
    // first; otherwise the name alone could make equal content differ.
    after.root->name = before.root->name;
    if (!before.root->isEqual(*after.root, true)) return false;
    const std::string name = fresh->getName();  // a copy: the removal ends the node
    parent->removeChild(name);
    return true;
}

axf::AxFProcessingInfoNode* writeProcessingInfo(const std::string& name, axf::AxFBaseNode* procInfos,
                                                const DOMElement* root, float unitMM, float* pixelSize,
                                                bool& pixelSizeKnown, bool rightHanded) {
    // A stored node of this name is not written to. The new node takes a stamped name beside it,
    // which leaves both available for comparison.
    axf::AxFProcessingInfoNode* existing = procInfos->getChild<axf::AxFProcessingInfoNode>(name);
    const std::string nodeName = existing != nullptr ? freshNodeName(procInfos, name) : name;
    axf::AxFProcessingInfoNode* info = procInfos->createChild<axf::AxFProcessingInfoNode>(nodeName, false);
    if (info == nullptr) {
        log(kError, L"Problem with creating an axf procinfo node <" + ov::from_utf8(name) + L">");
        throw std::runtime_error("axf node creation failed");
    }

    // Used as they stand only when the header has no "rect"; importRect overwrites both.
    std::uint32_t totalHor = 2048;
    std::uint32_t totalVer = 2048;
    if (const DOMElement* rect = findChildElement(root, L"rect")) importRect(info, rect, totalHor, totalVer);

    if (const DOMElement* target = findChildElement(root, L"target3dpos")) {
        const std::list<DOMElement*> points = children(target, L"point");
        // Four points of three coordinates fill the 12 floats exactly, so this check also bounds
        // the index in the loop below.
        if (points.size() != 4)
            throw std::runtime_error("Number of point elements in 'target3dpos' not FOUR (4) in Xml-Header!");
        std::array<float, 12> p{};
        std::size_t i = 0;
        for (const DOMElement* point : points)
            for (const float v : legacy::readVec3(point)) p[i++] = v;
        info->writeTargetPos3D(p.data());
        // A "handedness" parameter overrides the caller's argument. A value that does not match
        // "right" sets false, and the last such parameter counts.
        for (const DOMElement* param : children(target, L"param"))
            if (sameWord(getAttribute(param, L"name", L""), L"handedness"))
                rightHanded = sameWord(getAttribute(param, L"value", L""), L"right");
        info->setTargetPos3DRightHanded(rightHanded);
        // The edge between points 0 and 1 is divided by the horizontal total, the one between
        // points 0 and 3 by the vertical: 210 units at unitMM 1 over 2048 give 0.1025390625.
        if (pixelSize != nullptr && !pixelSizeKnown)
            pixelSizeKnown = setPixelSize(pixelSize, double(distance(&p[3], &p[0], 3)) * unitMM / totalHor,
                                          double(distance(&p[9], &p[0], 3)) * unitMM / totalVer);
    }

    importTurnTable(info, root);
    // A "wbcorners" without a camera is treated as absent, so no 2-D target node is requested for
    // it.
    if (const DOMElement* wbcorners = findChildElement(root, L"wbcorners"); wbcorners && findChildElement(wbcorners, L"camera"))
        importCorners(info, wbcorners);

    // Has to follow the target and corner imports, whose stored values it reads. Falling back to
    // the default leaves pixelSizeKnown false, so the caller can tell a default from a derived
    // size.
    if (pixelSize != nullptr && !pixelSizeKnown) {
        pixelSizeKnown = pixelSizeFromCorners(info, unitMM, pixelSize);
        if (!pixelSizeKnown) {
            pixelSize[0] = pixelSize[1] = kDefaultPixelSize;
            log(kWarning, L"Resolution could not be inferred from XML - use default values");
        }
    }

    return info;
}

axf::AxFProcessingInfoNode* importProcessingInfo(const std::string& name, axf::AxFBaseNode* procInfos,
                                                 const DOMElement* root, float unitMM, float* pixelSize,
                                                 bool& pixelSizeKnown, bool rightHanded) {
    // Looked up before writing: with no stored node, the new one takes this very name, and a later
    // lookup would return it as if it had been stored.
    axf::AxFProcessingInfoNode* stored = procInfos->getChild<axf::AxFProcessingInfoNode>(name);
    axf::AxFProcessingInfoNode* info =
        writeProcessingInfo(name, procInfos, root, unitMM, pixelSize, pixelSizeKnown, rightHanded);
    // On a match the new node has been removed, so its pointer must not be used any more.
    return removeWhenEqualToStored(procInfos, stored, info) ? stored : info;
}

}  // namespace KORVELT::xml
