// The script that the stand-in program of the process tests follows: set for the programs a
// test starts, cleared when the test ends.
#pragma once

#include <cstdlib>
#include <string>

namespace ov::test {

class StandInScript {
public:
    explicit StandInScript(const std::string& script) { ::setenv("OV_STAND_IN", script.c_str(), 1); }
    ~StandInScript() { ::unsetenv("OV_STAND_IN"); }
    StandInScript(const StandInScript&) = delete;
    StandInScript& operator=(const StandInScript&) = delete;
};

}  // namespace ov::test
