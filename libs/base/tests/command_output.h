// What a shell command prints, for tests that read our files with an independent tool
// (h5dump, h5ls, xmllint). The command's own failure shows in its output.
#pragma once

#include <cstdio>
#include <string>

namespace ov::test {

inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

}  // namespace ov::test
