/*
 * Turns caught exceptions into text and writes them to stderr as one flushed line.
 */
#include "server/network/guarded_thread.h"

#include <cstdio>

namespace Distribution {

// `error` must not be null, because rethrowing a null exception_ptr is undefined. Exceptions not
// derived from std::exception get the fixed text.
std::string exceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Unknown exception";
}

void reportEscapedException(const std::string& where, std::exception_ptr error) {
    std::fprintf(stderr, "%s: exception: %s\n", where.c_str(), exceptionText(error).c_str());
    std::fflush(stderr);
}

}  // namespace Distribution
