// The acquisition part of the scanner's measurement header as a processing-info node: the
// processed image region, the target's corners in 3-D and per camera in the images, the
// turntable and its poses, and the pixel size when the device part did not give it.
#pragma once

#include <string>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace axf {
class AxFBaseNode;
class AxFProcessingInfoNode;
}  // namespace axf

namespace KORVELT::xml {

// `name`, or `name` + "_" + the local time (ISO extended, whole seconds) when `parent` holds a
// child of that name already.
std::string freshNodeName(axf::AxFBaseNode* parent, const std::string& name);

// True when `stored` (may be null) holds the same property document as `fresh`, names aside;
// `fresh` is then removed from `parent`, and `stored` stands for it.
bool removeWhenEqualToStored(axf::AxFBaseNode* parent, axf::AxFBaseNode* stored, axf::AxFBaseNode* fresh);

// Writes the processing info below `procInfos`. `unitMM` is millimetres per 3-D unit;
// `pixelSize` (two floats, may be null) is filled unless `pixelSizeKnown`, from the target's
// corners or else with the default 0.1025390625 mm. An equal node stored before is kept and
// returned instead of the new one. Errors: std::runtime_error with the header's messages.
axf::AxFProcessingInfoNode* importProcessingInfo(const std::string& name, axf::AxFBaseNode* procInfos,
                                                 const xercesc::DOMElement* root, float unitMM, float* pixelSize,
                                                 bool& pixelSizeKnown, bool rightHanded);

// The same without the reuse: always the new node. The measurement import completes it with
// its links first, and only then compares it with the stored one.
axf::AxFProcessingInfoNode* writeProcessingInfo(const std::string& name, axf::AxFBaseNode* procInfos,
                                                const xercesc::DOMElement* root, float unitMM, float* pixelSize,
                                                bool& pixelSizeKnown, bool rightHanded);

}  // namespace KORVELT::xml
