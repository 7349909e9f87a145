// The scanner's own colour space as a colour spec: its cameras' spectral sensitivities under
// the spectrum of its light, from the measurement header or, where the header has no global
// data, averaged over the cameras and LEDs already written into the device spec.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>
#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

namespace axf {
class AxFVyrDeviceSpecNode;
namespace resource {
class ColorSpec;
}
}  // namespace axf

namespace KORVELT::xml {

// Null, with an error line, when neither the header nor the device gives both a response and
// a light spectrum. `device` may be null. Throws std::runtime_error for a "lightspectrum"
// whose lists are missing or differ in length, and the float-list reader's error.
boost::shared_ptr<const axf::resource::ColorSpec> deriveSystemColorSpec(const xercesc::DOMElement* root,
                                                                        axf::AxFVyrDeviceSpecNode* device,
                                                                        const std::string& name);

}  // namespace KORVELT::xml
