// What the DodAzuze2 import tests share: a start-up folder of the process's own that holds the
// metadata definitions the imports read, a metadata callback that records what is set by key,
// and a measurement read from a "spectra.csv" written for the test.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "processing/import/importer.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/tests/xembrat_test_support.h"
#include "processing/import/xembrat_data_file.h"
#include "processing/utils/paths.h"

namespace KORVELT::import::test {

// The device and car-paint keys of the definitions the importers name, in a folder where the
// import finds them: "Data/AxF" below the start-up folder.
inline const char* cpa2Definitions() {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<AxFMetaDataDefinitions ID="Orvane" AxFNode="com.orvane" Version="1.03">
  <Properties>
    <Group ID="MeasuringDevice" AxFNode="com.orvane/MeasuringDevice">
      <Property ID="DeviceType" AxFProperty="DeviceType" DataType="String"/>
      <Property ID="DeviceModel" AxFProperty="DeviceModel" DataType="String"/>
      <Property ID="DeviceSerialNumber" AxFProperty="DeviceSerialNumber" DataType="String"/>
    </Group>
    <Group ID="ProcessingOptions" AxFNode="com.orvane/ProcessingOptions">
      <Property ID="ProcessingMaterialClass" AxFProperty="ProcessingMaterialClass" DataType="Enumeration">
        <Value AxFValue="SVBRDF"/><Value AxFValue="Carpaint"/>
      </Property>
      <Property ID="ProcessingClearCoat" AxFProperty="ProcessingClearCoat" DataType="Enumeration">
        <Value AxFValue="Smooth"/><Value AxFValue="None"/>
      </Property>
      <Property ID="ProcessingClearCoatRefraction" AxFProperty="ProcessingClearCoatRefraction" DataType="Boolean"/>
      <Property ID="ProcessingCPAFormat" AxFProperty="ProcessingCPAFormat" DataType="Enumeration">
        <Value AxFValue="Format1"/><Value AxFValue="Format2"/>
      </Property>
      <Property ID="ProcessingFlakes" AxFProperty="ProcessingFlakes" DataType="Boolean"/>
    </Group>
  </Properties>
  <DedicatedProperties><DeviceType ID="DeviceType"/><DeviceModel ID="DeviceModel"/>
    <DeviceSerialNumber ID="DeviceSerialNumber"/><ProcessingMaterialClass ID="ProcessingMaterialClass"/>
    <ProcessingClearCoat ID="ProcessingClearCoat"/><ProcessingClearCoatRefraction ID="ProcessingClearCoatRefraction"/>
    <ProcessingCPAFormat ID="ProcessingCPAFormat"/><ProcessingFlakes ID="ProcessingFlakes"/></DedicatedProperties>
</AxFMetaDataDefinitions>)";
}

// The process works in a folder of its own from the start, with the definitions in it.
class StartupFolder : public ::testing::Environment {
public:
    void SetUp() override {
        folder = std::make_unique<ov::test::TempFolder>();
        ASSERT_EQ(::chdir(folder->path().c_str()), 0);
        (void)utils::resolveFilePath({}, "fixing-the-start-up-folder");
        std::filesystem::create_directories(folder->path() / "Data" / "AxF");
        std::ofstream(folder->path() / "Data" / "AxF" / "OrvaneMetaDataDefinitions.xml", std::ios::binary)
            << cpa2Definitions();
    }
    void TearDown() override {
        ASSERT_EQ(::chdir("/"), 0);
        folder.reset();
    }

private:
    std::unique_ptr<ov::test::TempFolder> folder;
};

// Every value set by key, as text; keys outside `defined` have no property (all do when empty).
class RecordingCallback : public MetaDataImportCallback {
public:
    bool setValueAtPath(const std::string&, bool) override { return false; }
    bool setValueAtPath(const std::string&, std::int32_t) override { return false; }
    bool setValueAtPath(const std::string&, double) override { return false; }
    bool setTimeAtPath(const std::string&, std::int64_t) override { return false; }
    bool setValueAtPath(const std::string&, const std::wstring&) override { return false; }
    bool setValueAtPath(const std::string&, const std::optional<MetaDataValue>&) override { return false; }
    bool setValue(const std::wstring&, std::int32_t) override { return false; }
    bool setValue(const std::wstring& name, bool value) override { return record(name, value ? L"true" : L"false"); }
    bool setValue(const std::wstring&, double) override { return false; }
    bool setTime(const std::wstring&, std::int64_t) override { return false; }
    bool setValue(const std::wstring& name, const std::wstring& value) override { return record(name, value); }
    bool setValue(const std::wstring&, const wchar_t*) override { return false; }
    bool setValue(const std::wstring&, const char*) override { return false; }
    bool setValue(const std::wstring&, const std::optional<MetaDataValue>&) override { return false; }
    std::wstring propertyNameOfKey(const MetaDataKey& key) override { return propertyNameOf(key.wstring()); }
    std::wstring propertyNameOf(const std::wstring& text) override {
        return defined.empty() || defined.count(text) != 0 ? text : std::wstring();
    }
    void addToFirstList(const std::wstring&) override {}
    void addToSecondList(const std::wstring&) override {}

    std::set<std::wstring> defined;
    std::vector<std::wstring> set;  // "name=value" in order

private:
    bool record(const std::wstring& name, const std::wstring& value) {
        set.push_back(name + L"=" + value);
        return true;
    }
};

// Accepts the kinds listed, or every kind when none is.
class KindFilter : public MaterialSourceFilter {
public:
    explicit KindFilter(std::set<std::string> kinds = {}) : accepted(std::move(kinds)) {}
    bool accepts(const std::string& kind) const override { return accepted.empty() || accepted.count(kind) != 0; }
    std::set<std::string> accepted;
};

// A panel of the twelve ZRK12 geometries read from "<folder>/<name>/spectra.csv".
inline std::shared_ptr<ov::measurement::Measurement> readPanel(const std::filesystem::path& folder,
                                                               const std::string& name = "Panel") {
    const std::filesystem::path file = writeSpectraFile(folder / name, spectraFile(zrk12Geometries()));
    return readXembratDataFile(ov::from_utf8(file.string()));
}

}  // namespace KORVELT::import::test
