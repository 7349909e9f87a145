// Concrete options for the tests: each kind with a fixed group and name, as the libraries that
// use the kinds supply them.
#pragma once

#include <string>
#include <utility>

#include "libs/options/option.h"

namespace ov::options::test {

template <class Kind>
class Named : public Kind {
public:
    template <class... Args>
    Named(std::wstring group, std::wstring name, Args&&... args)
        : Kind(std::forward<Args>(args)...), group(std::move(group)), name(std::move(name)) {}

    LocalizableString getName() const override { return LocalizableString("test", name); }
    LocalizableString getGroup() const override { return LocalizableString("test", group); }
    not_null<std::shared_ptr<Option>> clone() const override { return make_not_null_shared<Named>(*this); }

    std::wstring identifier() const { return this->getIdentifier(); }
    OptionNameValue pair(const std::wstring& value) const { return {identifier(), value}; }

private:
    std::wstring group;
    std::wstring name;
};

}  // namespace ov::options::test
