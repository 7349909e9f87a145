#include "postprocessing/not_available.h"

#include "libs/serialization/archiver.h"

namespace Libraries::Devices::Postprocessing {

void throwExecuteNotAvailable(const std::type_info& step) { throwNotAvailable("Executing", step); }

void throwNotAvailable(const std::string& what, const std::type_info& step) {
    throw NotAvailableError(what + " a '" + ov::serialization::typeName(step) +
                            "' step is not available in this build.");
}

}  // namespace Libraries::Devices::Postprocessing
