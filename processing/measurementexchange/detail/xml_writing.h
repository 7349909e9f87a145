// What the CxF document writers share: escaping wide text for XML, the number texts, the
// indented element text with LF line ends, and storing a file through a temporary.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "processing/measurementexchange/lmx_runtime.h"

namespace lmx::detail {

// UTF-8 with the characters XML 1.0 cannot carry as U+FFFD; in an attribute, quotes, tabs and
// line feeds become references too.
std::string escaped(const std::wstring& text, bool attribute);

// The shortest text that reads back as the value; "NaN", "INF" and "-INF" for the others.
std::string numberText(double value);

using Attributes = std::vector<std::pair<std::string_view, std::string>>;

// Elements two blanks deeper per level, each on its own line, every name with `prefix`
// ("cc:" or empty for a default namespace). Contents and attribute values come escaped.
class XmlText {
public:
    explicit XmlText(std::string prefix);

    void open(std::string_view name, const Attributes& attributes = {});
    void close(std::string_view name);
    // An element of text content, or an empty element when the content is empty.
    void leaf(std::string_view name, const std::string& content, const Attributes& attributes = {});

    const std::string& text() const { return out_; }

private:
    void indent();
    void startTag(std::string_view name, const Attributes& attributes);
    void endTag(std::string_view name);

    std::string prefix_;
    std::string out_;
    int depth_ = 0;
};

// Writes the bytes to a temporary beside `path` (UTF-8) and renames it over the path once
// every write and the close succeeded.
elmx_error storeFile(const std::string& path, const std::string& bytes);

}  // namespace lmx::detail
