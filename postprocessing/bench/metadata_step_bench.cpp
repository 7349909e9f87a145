// The cost of reading a metadata step whose record holds one definition set of 2,000
// properties, beside parsing that set's text alone, in the same run: what the step record, the
// definition reader and the copy into the step add to the XML library's work.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/bench/ratio_reporter.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/metadata_step.h"
#include "processing/metadata/definition_reader.h"
#include "processing/metadata/xml_helpers.h"

namespace {

using Libraries::Devices::Postprocessing::SetMetadataInAxFFileProcessingStep;
using Libraries::Materials::MetaData::AxFMetaDataDefinitionReader;

std::string definitionText() {
    std::string t = "<?xml version='1.0' encoding='UTF-8'?>\n"
                    "<AxFMetaDataDefinitions ID='Bench' DisplayName='Bench' AxFNode='com.orvane.bench'><Properties>";
    const char* types[] = {"String", "Integer", "Decimal", "Boolean", "Enumeration"};
    for (int g = 0; g < 40; ++g) {
        t += "<Group ID='g" + std::to_string(g) + "' AxFNode='Group" + std::to_string(g) + "/Sub'>";
        for (int p = 0; p < 50; ++p) {
            const std::string id = "p" + std::to_string(g * 50 + p);
            t += "<Property ID='" + id + "' DataType='" + types[p % 5] + "' DisplayName='Property " + id +
                 "' AxFProperty='" + id + "' Required='yes' MinValue='1' MaxValue='99'";
            t += p % 5 == 4 ? " DefaultValue='b'><Value AxFValue='a' DisplayName='A'/>"
                              "<Value AxFValue='b' DisplayName='B'/></Property>"
                            : "/>";
        }
        t += "</Group>";
    }
    return t + "</Properties></AxFMetaDataDefinitions>";
}

struct Fixture {
    Fixture() {
        AxFMetaDataDefinitionReader reader;
        SetMetadataInAxFFileProcessingStep step;
        step.definitions.push_back(reader.readFile(KORVELT::xml::parseXmlString(definitionText())));
        text = step.definitions.front()->xmlText;
        ov::serialization::Archiver archiver([&](const void* data, std::uint64_t size) {
            const auto* p = static_cast<const std::uint8_t*>(data);
            record.insert(record.end(), p, p + size);
        });
        archiver.writeRecord(step);
    }
    std::string text;
    std::vector<std::uint8_t> record;
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_ReadMetadataStep(benchmark::State& state) {
    const auto& record = fixture().record;
    for (auto _ : state) {
        std::size_t position = 0;
        ov::serialization::Unarchiver unarchiver([&](void* destination, std::uint64_t size) {
            std::memcpy(destination, record.data() + position, size);
            position += size;
        });
        unarchiver.setByteLimit(static_cast<std::int64_t>(record.size()));
        SetMetadataInAxFFileProcessingStep step;
        unarchiver.readRecord(step);
        if (step.definitions.size() != 1 || step.definitions[0]->id != L"Bench") state.SkipWithError("no set read");
        benchmark::DoNotOptimize(step);
    }
}
BENCHMARK(BM_ReadMetadataStep)->Unit(benchmark::kMillisecond);

void BM_ParseXmlStringBaseline(benchmark::State& state) {
    for (auto _ : state) {
        auto document = KORVELT::xml::parseXmlString(fixture().text);
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ParseXmlStringBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_ReadMetadataStep", "BM_ParseXmlStringBaseline");
    benchmark::Shutdown();
    return 0;
}
