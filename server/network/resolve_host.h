// Host names to IPv4 addresses for the TCP connections and the node table.
#pragma once

#include <string>

namespace Distribution {

// The first IPv4 address of `host` in dotted decimal form; the text unchanged when it does not
// resolve or yields no IPv4 address.
std::string resolveHostAddress(const std::string& host);

}  // namespace Distribution
