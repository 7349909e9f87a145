// The one exception of the discretised flux solver: a fixed English text, a code that says which
// kind of failure it is, and the values for the text's numbered placeholders ("%1"), which are
// kept apart so that the text itself stays the same for every value.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class EngineException : public std::runtime_error {
public:
    EngineException(int code, const std::string& message);
    EngineException(int code, const std::string& message, const std::string& argument);
    EngineException(int code, const std::string& message, const std::string& argument1,
                    const std::string& argument2);
    EngineException(const EngineException&) = default;
    ~EngineException() override;

    // 0 phase-function type, 1 eigen solver, 2 size or shape, 3 integrand.
    int code() const { return code_; }
    const std::vector<std::string>& arguments() const { return arguments_; }

private:
    std::int32_t code_;
    std::vector<std::string> arguments_;
};
