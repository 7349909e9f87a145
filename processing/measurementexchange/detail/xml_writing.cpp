#include "processing/measurementexchange/detail/xml_writing.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>

#include "libs/base/utf8.h"
#include "libs/base/write_all.h"

namespace lmx::detail {

namespace {

// XML 1.0 cannot carry lone surrogates, most control characters, U+FFFE and U+FFFF: each
// becomes U+FFFD, so that what is written always reads back.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string escaped(const std::wstring& text, bool attribute) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (!isXmlChar(c)) c = 0xFFFD;
        switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            // A parser turns a raw carriage return into a line feed, and white space in an
            // attribute into blanks; references keep them.
            case '\r': out += "&#xD;"; continue;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    continue;
                }
                break;
            case '\t':
            case '\n':
                if (attribute) {
                    out += c == '\t' ? "&#x9;" : "&#xA;";
                    continue;
                }
                break;
            default: break;
        }
        char bytes[4];
        out.append(bytes, ov::detail::encode_utf8(c, bytes));
    }
    return out;
}

// The shortest text that reads back as the value; a value that is a widened float is written
// as the float's shortest text, which is what its digits meant.
std::string numberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    char buffer[64];
    const float narrow = static_cast<float>(value);
    const auto r = static_cast<double>(narrow) == value ? std::to_chars(buffer, buffer + sizeof buffer, narrow)
                                                        : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

XmlText::XmlText(std::string prefix) : prefix_(std::move(prefix)) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
}

void XmlText::open(std::string_view name, const Attributes& attributes) {
    startTag(name, attributes);
    out_ += ">\n";
    ++depth_;
}

void XmlText::close(std::string_view name) {
    --depth_;
    indent();
    endTag(name);
}

void XmlText::leaf(std::string_view name, const std::string& content, const Attributes& attributes) {
    startTag(name, attributes);
    if (content.empty()) {
        out_ += "/>\n";
        return;
    }
    out_ += '>';
    out_ += content;
    endTag(name);
}

void XmlText::indent() { out_.append(static_cast<std::size_t>(depth_) * 2, ' '); }

void XmlText::startTag(std::string_view name, const Attributes& attributes) {
    indent();
    out_ += '<';
    out_ += prefix_;
    out_ += name;
    for (const auto& [key, value] : attributes) {
        out_ += ' ';
        out_ += key;
        out_ += "=\"";
        out_ += value;
        out_ += '"';
    }
}

void XmlText::endTag(std::string_view name) {
    out_ += "</";
    out_ += prefix_;
    out_ += name;
    out_ += ">\n";
}

// A temporary beside the target, renamed over it only once it is complete, so a failed write
// never leaves a cut file under the target's name. Created with 0666 so the umask applies as
// for any new file.
elmx_error storeFile(const std::string& path, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return ELMX_WRITE_FAILED;
    }
    if (fd < 0) return ELMX_WRITE_FAILED;
    const bool written = ov::writeAll(fd, bytes.data(), bytes.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return ELMX_WRITE_FAILED;
    }
    return ELMX_OK;
}

}  // namespace lmx::detail
