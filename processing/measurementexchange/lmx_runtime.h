// The XML-binding runtime that both CxF document models share: the result codes of reading and
// writing with their descriptions, the xs:dateTime value and the reader that holds a file's
// bytes for a document to parse.
//
// Nothing of the XML library appears here; the documents parse and write in their own .cpp.
#pragma once

#include <cstdint>
#include <string>

namespace lmx {

// 0 is success; every other value says why a document was not read or written.
enum elmx_error : int {
    ELMX_OK = 0,
    ELMX_NO_FILE = 1,             // missing, not a regular file, unreadable
    ELMX_FILE_TOO_LARGE = 2,      // above c_xml_reader_file::kMaxFileSize
    ELMX_NOT_WELL_FORMED = 3,     // the XML parser refused the bytes
    ELMX_UNEXPECTED_ELEMENT = 4,  // wrong root element or namespace
    ELMX_BAD_VALUE = 5,           // a number or boolean that does not read
    ELMX_VALUE_NOT_SET = 6,       // writing: a choice with nothing chosen, a date out of range
    ELMX_WRITE_FAILED = 7,        // writing: the temporary file, a write, the close or the rename
};

// A fixed English text for every code; "unknown error" for any other value.
std::string get_error_description(elmx_error code);

// An xs:dateTime. `offset` holds the minutes to add to the fields to reach UTC, so a text with
// "+01:00" stores -60 and toTimePoint of the fields gives the instant. The default is
// 1970-01-01T00:00:00 with offset 0.
class c_datetime {
public:
    c_datetime() = default;
    ~c_datetime() = default;

    // A zone of `hours`:`minutes` ahead of UTC, as written after the time ("+hh:mm");
    // (0, 0) leaves no offset.
    void set_offset(int hours, int minutes) { offset = -(hours * 60 + minutes); }

    bool operator==(const c_datetime&) const = default;

    std::int32_t year = 1970;
    std::int32_t month = 1;
    std::int32_t day = 1;
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    float seconds = 0.0f;
    std::int32_t offset = 0;
};

// Opens a file for a document to read: regular files only (a directory opens as a stream on
// Linux; a FIFO, socket or device is refused at once, as a missing file is), at most
// kMaxFileSize bytes, read whole at construction. The path is UTF-8 on disk.
class c_xml_reader_file {
public:
    // Far above any real colour file, low enough that its parsed tree stays a modest size.
    static constexpr std::uint64_t kMaxFileSize = 64u << 20;

    explicit c_xml_reader_file(const std::wstring& path);

    bool is_open() const { return error_ == ELMX_OK; }
    // Why the file is not open (ELMX_OK when it is).
    elmx_error error() const { return error_; }
    // The file's bytes, for the document classes.
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    elmx_error error_ = ELMX_NO_FILE;
};

}  // namespace lmx
