// The error of an operation that this build of the step library does not provide yet: steps
// whose work needs subsystems that are not part of the build (AxF files, CxF files, importers)
// can be archived and forwarded, but not executed.
#pragma once

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace Libraries::Devices::Postprocessing {

class NotAvailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Executing a '<step class>' step is not available in this build."
[[noreturn]] void throwExecuteNotAvailable(const std::type_info& step);
// "<what> of a '<step class>' step is not available in this build."
[[noreturn]] void throwNotAvailable(const std::string& what, const std::type_info& step);

}  // namespace Libraries::Devices::Postprocessing
