/*
 * Builds the exception with zero, one or two placeholder values, kept in the order given; the
 * message reaches std::runtime_error unchanged, so what() still shows "%1" where a value belongs.
 */
#include "processing/radiative_transfer/engine_exception.h"

EngineException::EngineException(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

EngineException::EngineException(int code, const std::string& message, const std::string& argument)
    : std::runtime_error(message), code_(code), arguments_{argument} {}

EngineException::EngineException(int code, const std::string& message, const std::string& argument1,
                                 const std::string& argument2)
    : std::runtime_error(message), code_(code), arguments_{argument1, argument2} {}

EngineException::~EngineException() = default;
