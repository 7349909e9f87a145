// An exception that carries a translatable text besides its narrow what() text, so that a log
// message made from it can show the user a translation. The narrow text is the untranslated
// text in Latin-1, the form in which log messages read what() back.
#pragma once

#include <exception>
#include <string>

#include "libs/base/localizable_string.h"
#include "libs/base/string_conversion.h"

namespace ov {

class LocalizableException : public std::exception {
public:
    explicit LocalizableException(const LocalizableString& text)
        : text(text), narrowText(wstring_to_latin1_strict(text.untranslated())) {}

    const char* what() const noexcept override { return narrowText.c_str(); }
    const LocalizableString& getLocalizableString() const { return text; }

private:
    LocalizableString text;
    std::string narrowText;
};

}  // namespace ov
