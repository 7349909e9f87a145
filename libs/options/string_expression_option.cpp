/*
 * Finds delimited variables in a text and replaces them by values. A single scan, scanVariables,
 * defines what counts as a variable; listing and detection both run on it, and evaluation takes
 * its names from the listing. The delimiters are state of the option, so changing them changes
 * which variables the same text contains. They must stay non-empty for the scan to advance.
 */
#include "libs/options/string_expression_option.h"

#include <algorithm>
#include <stdexcept>

namespace ov::options {

// Empty text is not allowed, so a new option has no valid value until one is set.
StringExpressionOption::StringExpressionOption() : StringOption(false) {}

bool StringExpressionOption::tryAssign(const Option& other) {
    const auto* o = dynamic_cast<const StringExpressionOption*>(&other);
    if (o == nullptr || !isSameOption(other) || !o->hasValidValue()) return false;
    setValue(o->getStringValue());
    // The text only keeps its meaning together with the delimiters it was written for, and
    // isSameOption does not compare them, so they are copied along.
    variableStart = o->variableStart;
    variableEnd = o->variableEnd;
    return true;
}

// After each variable the search resumes behind its end delimiter, so that delimiter cannot also
// open the next one. In "$a$b$c$" the first name ends at position 2, the search goes on from 3,
// finds the start at 4 and yields "c". Two adjacent delimiters, "$$", yield an empty name. The
// visitor returns false to stop early.
template <class Visit>
void StringExpressionOption::scanVariables(const std::wstring& expression, Visit&& visit) const {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t start = expression.find(variableStart, pos);
        if (start == std::wstring::npos) return;
        const std::size_t nameBegin = start + variableStart.size();
        const std::size_t end = expression.find(variableEnd, nameBegin);
        if (end == std::wstring::npos) return;  // an unclosed start delimiter is plain text
        if (!visit(expression.substr(nameBegin, end - nameBegin))) return;
        pos = end + variableEnd.size();
    }
}

std::vector<std::wstring> StringExpressionOption::getUsedVariables(const std::wstring& expression) const {
    std::vector<std::wstring> names;
    scanVariables(expression, [&](std::wstring name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        return true;
    });
    return names;
}

std::vector<std::wstring> StringExpressionOption::getUsedVariables() const { return getUsedVariables(getStringValue()); }

std::wstring StringExpressionOption::evaluateWithVariableValues(const std::wstring& expression,
                                                                const std::map<std::wstring, std::wstring>& values) const {
    std::wstring result = expression;
    // The names are fixed from the original expression, but the replacing works on the growing
    // result. With a = "$b$" and b = "x", "$a$ $b$" becomes "$b$ $b$" and then "x x"; had the
    // expression been "$a$" alone, "$b$" would remain.
    for (const auto& name : getUsedVariables(expression)) {
        const auto found = values.find(name);
        const std::wstring replacement = found != values.end() ? found->second : std::wstring();
        const std::wstring variable = getStringAsVariable(name);
        // Continues behind the inserted text, so a value that contains its own variable is not
        // expanded endlessly.
        for (std::size_t pos = result.find(variable); pos != std::wstring::npos;
             pos = result.find(variable, pos + replacement.size())) {
            result.replace(pos, variable.size(), replacement);
        }
    }
    return result;
}

std::wstring StringExpressionOption::evaluateWithVariableValues(const std::map<std::wstring, std::wstring>& values) const {
    return evaluateWithVariableValues(getStringValue(), values);
}

std::wstring StringExpressionOption::getStringAsVariable(const std::wstring& name) const {
    return variableStart + name + variableEnd;
}

bool StringExpressionOption::containsVariables(const std::wstring& expression) const {
    bool found = false;
    scanVariables(expression, [&](const std::wstring&) {
        found = true;
        return false;
    });
    return found;
}

void StringExpressionOption::setVariableDelimiter(const std::wstring& start, const std::wstring& end) {
    // Both are checked before either is stored, so a throw leaves the previous pair in force.
    if (start.empty() || end.empty()) throw std::invalid_argument("variable delimiters must not be empty");
    variableStart = start;
    variableEnd = end;
}

void StringExpressionOption::setVariableDelimiter(const std::wstring& delimiter) { setVariableDelimiter(delimiter, delimiter); }

std::pair<std::wstring, std::wstring> StringExpressionOption::getVariableDelimiter() const { return {variableStart, variableEnd}; }

}  // namespace ov::options
