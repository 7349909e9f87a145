// The AxF logger: one process-wide source on the channel "AxF" for the node store, the node
// types and the resource model. Severities 3 (warning) for refused work, 4 (error) for failures.
#pragma once

#include "processing/utils/logging.h"

namespace axf {

KORVELT::utils::GlobalLogger& getLogger();

}  // namespace axf
