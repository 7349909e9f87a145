/*
 * Draws a UUID from the kernel's random source, continuing after short or interrupted reads and
 * throwing on other errors.
 */
#include "libs/base/random_uuid.h"

#include <sys/random.h>

#include <cerrno>

#include <boost/uuid/entropy_error.hpp>

namespace ov {

boost::uuids::uuid generateRandomUuid() {
    boost::uuids::uuid id{};
    std::size_t filled = 0;
    while (filled < id.size()) {
        const ssize_t n = ::getrandom(id.data + filled, id.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw boost::uuids::entropy_error(static_cast<boost::uintmax_t>(errno), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
    // Sets the version 4 and variant bits, keeping the others random: 0xFF becomes 0x4F here and
    // 0xBF below.
    id.data[6] = static_cast<std::uint8_t>((id.data[6] & 0x0F) | 0x40);
    id.data[8] = static_cast<std::uint8_t>((id.data[8] & 0x3F) | 0x80);
    return id;
}

}  // namespace ov
