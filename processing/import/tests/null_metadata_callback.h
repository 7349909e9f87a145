// A metadata callback that takes nothing: no key has a property, every setter answers false and
// the identifier lists are dropped. Tests and fuzz targets override what they watch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "processing/import/metadata_import_handler.h"

namespace KORVELT::import::test {

// Answers metadata calls with false, an empty name or nothing at all, so a derived callback
// overrides just the calls it observes. The overloads of setValueAtPath and of setValue differ in
// the type of the value. An override of one of them in a derived class hides the others by name
// there, though calls through MetaDataImportCallback still reach them.
class NullMetaDataCallback : public MetaDataImportCallback {
public:
    bool setValueAtPath(const std::string&, bool) override { return false; }
    bool setValueAtPath(const std::string&, std::int32_t) override { return false; }
    bool setValueAtPath(const std::string&, double) override { return false; }
    bool setTimeAtPath(const std::string&, std::int64_t) override { return false; }
    bool setValueAtPath(const std::string&, const std::wstring&) override { return false; }
    bool setValueAtPath(const std::string&, const std::optional<MetaDataValue>&) override { return false; }
    bool setValue(const std::wstring&, std::int32_t) override { return false; }
    bool setValue(const std::wstring&, bool) override { return false; }
    bool setValue(const std::wstring&, double) override { return false; }
    bool setTime(const std::wstring&, std::int64_t) override { return false; }
    bool setValue(const std::wstring&, const std::wstring&) override { return false; }
    // Pointers have overloads of their own because a pointer converts to bool in preference to
    // std::wstring: without them, a string literal passed as the value would land in the bool
    // overload.
    bool setValue(const std::wstring&, const wchar_t*) override { return false; }
    bool setValue(const std::wstring&, const char*) override { return false; }
    bool setValue(const std::wstring&, const std::optional<MetaDataValue>&) override { return false; }
    std::wstring propertyNameOfKey(const MetaDataKey&) override { return {}; }
    std::wstring propertyNameOf(const std::wstring&) override { return {}; }
    void addToFirstList(const std::wstring&) override {}
    void addToSecondList(const std::wstring&) override {}
};

}  // namespace KORVELT::import::test
