// New identifiers (jobs, clients, the server, probe file names): random version-4 uuids from the
// system's cryptographic random source.
#pragma once

#include <boost/uuid/uuid.hpp>

namespace ov {

// 16 bytes from getrandom(2) with the version (byte 6: 0100xxxx) and variant (byte 8: 10xxxxxx)
// bits set. A failing source raises boost::uuids::entropy_error naming "getrandom".
boost::uuids::uuid generateRandomUuid();

}  // namespace ov
