// A string option whose text is a template with named variables, such as a file-name pattern
// '$name$_$id$.png'. A variable is its name between a start and an end delimiter ("$" and "$"
// unless set otherwise); delimiters take no part in the text form or in comparisons.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "libs/options/string_option.h"

namespace ov::options {

class StringExpressionOption : public StringOption {
public:
    StringExpressionOption();

    // Also copies the other's delimiters.
    bool tryAssign(const Option& other) override;
    using StringOption::tryAssign;

    // Names in the order of their first appearance, each once. Variables never overlap:
    // '$a$b$c$' uses 'a' and 'c'.
    virtual std::vector<std::wstring> getUsedVariables(const std::wstring& expression) const;
    virtual std::vector<std::wstring> getUsedVariables() const;
    // Replaces each used variable in turn by its value (empty when the map has none), in the
    // result of the replacements before it.
    virtual std::wstring evaluateWithVariableValues(const std::wstring& expression,
                                                    const std::map<std::wstring, std::wstring>& values) const;
    virtual std::wstring evaluateWithVariableValues(const std::map<std::wstring, std::wstring>& values) const;
    virtual std::wstring getStringAsVariable(const std::wstring& name) const;
    virtual bool containsVariables(const std::wstring& expression) const;
    // An empty delimiter is refused with std::invalid_argument: the scan could not move on.
    virtual void setVariableDelimiter(const std::wstring& start, const std::wstring& end);
    virtual void setVariableDelimiter(const std::wstring& delimiter);
    virtual std::pair<std::wstring, std::wstring> getVariableDelimiter() const;

private:
    // Calls `visit` with each variable name of the expression, in order.
    template <class Visit>
    void scanVariables(const std::wstring& expression, Visit&& visit) const;

    std::wstring variableStart = L"$";
    std::wstring variableEnd = L"$";
};

}  // namespace ov::options
