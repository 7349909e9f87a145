/*
 * Parses white-space separated numbers into float vectors, from plain text or an XML element's
 * text.
 */
#include "processing/utils/float_list.h"

#include <locale>
#include <sstream>
#include <stdexcept>

#include "processing/metadata/xml_helpers.h"

namespace KORVELT::utils {

void readFloatList(const std::wstring& text, std::vector<float>& values) {
    if (values.capacity() < 100) values.reserve(100);
    // The stream's own classic locale: the process locale (which Qt sets) is never consulted.
    std::wistringstream stream(text);
    stream.imbue(std::locale::classic());
    while (!stream.eof()) {
        float value = 0.0f;
        if (!(stream >> value)) {
            // At the end of the text the loop just stops; a token such as "abc" fails before the
            // end and throws.
            if (stream.eof()) break;
            throw std::runtime_error("Meta data interpretation error: can't read floats");
        }
        values.push_back(value);
    }
}

std::vector<float> readFloatListOrThrow(const xercesc::DOMElement* element) {
    std::vector<float> values;
    readFloatList(xml::getText(element, false), values);
    // The copy is allocated for its own size, not for the reserve of 100.
    return std::vector<float>(values.begin(), values.end());
}

}  // namespace KORVELT::utils
