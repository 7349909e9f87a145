// Instrument descriptions as AxF device spec nodes in the file's device spec collection, with
// their fixed geometries; read back as the generic single-angle, multi-angle or sphere kinds.
#pragma once

#include <string>

#include "processing/measurementexchange/axf_geometry_nodes.h"

namespace KORVELT::measurement {

std::string makeDeviceSpecNodeName(axf::AxFDeviceSpecCollectionNode* collection,
                                   const ov::measurement::DeviceDescription& description);
AxFPendingNode writeDeviceSpecNode(axf::AxFDeviceSpecCollectionNode* collection,
                                   const ov::measurement::DeviceDescription& description);

}  // namespace KORVELT::measurement
