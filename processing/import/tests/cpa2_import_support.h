// What the DodAzuze2 import tests share: a start-up folder of the process's own that holds the
// metadata definitions the imports read, a metadata callback that records what is set by key,
// a measurement read from a "spectra.csv" written for the test, the import of a source into a
// new file, and the check of an imported file's preview and of its loading into the DodAzuze2
// CPU decoder.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "libs/base/tests/temp_folder.h"
#include "libs/measurement/data/measurement.h"
#include "processing/decode/cpa2_cpu.h"
#include "processing/decode/decoder_registry.h"
#include "processing/import/importer.h"
#include "processing/import/material_importer.h"
#include "processing/import/material_source.h"
#include "processing/import/metadata_import_handler.h"
#include "processing/import/tests/null_metadata_callback.h"
#include "processing/import/tests/startup_folder.h"
#include "processing/import/tests/xembrat_test_support.h"
#include "processing/import/xembrat_data_file.h"
#include "processing/utils/tests/log_capture.h"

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
class DefinitionsStartupFolder : public StartupFolder {
public:
    void SetUp() override {
        StartupFolder::SetUp();
        std::filesystem::create_directories(path() / "Data" / "AxF");
        std::ofstream(path() / "Data" / "AxF" / "OrvaneMetaDataDefinitions.xml", std::ios::binary) << cpa2Definitions();
    }
};

// Every value set by key, as text; keys outside `defined` have no property (all do when empty).
class RecordingCallback : public NullMetaDataCallback {
public:
    bool setValue(const std::wstring& name, bool value) override { return record(name, value ? L"true" : L"false"); }
    bool setValue(const std::wstring& name, const std::wstring& value) override { return record(name, value); }
    std::wstring propertyNameOfKey(const MetaDataKey& key) override { return propertyNameOf(key.wstring()); }
    std::wstring propertyNameOf(const std::wstring& text) override {
        return defined.empty() || defined.count(text) != 0 ? text : std::wstring();
    }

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

// One such panel of twelve spectral samples of 32 wavelengths, read once per process.
inline std::shared_ptr<ov::measurement::Measurement> spectralPanel() {
    static const ov::test::TempFolder folder;
    static const std::shared_ptr<ov::measurement::Measurement> panel = readPanel(folder.path());
    return panel;
}

// Imports the source's material into a new AxF file at `path`; the log is shown when it fails.
inline void importIntoNewFile(const std::filesystem::path& path, MaterialSource& source, MaterialSourceFilter* filter) {
    utils::test::LogCapture capture(L"");
    axf::AxFFile file(ov::from_utf8(path.string()), true, false, false);
    const auto importer = source.createImporter(filter);
    ASSERT_NE(importer, nullptr);
    ASSERT_TRUE(importer->importMaterial(file, true, true, filter, nullptr)) << capture.dump();
}

// The file's first representation has a stored preview and loads into the DodAzuze2 CPU
// decoder, which gives a finite colour.
inline void expectStoredPreviewAndCpa2Decoder(const std::filesystem::path& path) {
    axf::AxFFile file(ov::from_utf8(path.string()), false, true, false);
    ASSERT_TRUE(file.isOpen());
    axf::AxFMaterialNode* material = file.getMaterialByIndex(0, true);
    ASSERT_NE(material, nullptr);
    axf::AxFRepresentationNode* node = material->getRepresentationByIndex(0);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->getDefaultPreviewImage(0), nullptr) << "the preview is stored";
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::TOP_LEFT);
    const auto decoder = decode::createCPUDecoder(node, axf::resource::ColorSpec::sRgbE(), origin, nullptr);
    ASSERT_NE(dynamic_cast<decode::Cpa2CPU*>(decoder.get()), nullptr);
    const float light[3] = {0.5f, 0.0f, 0.8660254f}, view[3] = {-0.5f, 0.0f, 0.8660254f}, uv[2] = {0.25f, 0.25f};
    float color[3] = {-1.0f, -1.0f, -1.0f}, alpha = 0.0f;
    decoder->eval(color, &alpha, light, view, uv, nullptr);
    for (const float c : color) EXPECT_TRUE(std::isfinite(c) && c > 0.0f) << c;
}

}  // namespace KORVELT::import::test
