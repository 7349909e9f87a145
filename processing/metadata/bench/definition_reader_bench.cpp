// The cost of reading a definition file of 2,000 properties beside parsing the same bytes alone,
// measured in the same run: what the element rules, the identifier maps and the re-serialised
// text add to the XML library's own work.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "libs/base/bench/ratio_reporter.h"
#include "processing/metadata/definition_reader.h"

namespace {

namespace fs = boost::filesystem;
using Libraries::Materials::MetaData::AxFMetaDataDefinitionReader;

// Built once, on the first call, and then handed out by reference, so both benchmarks work on the
// same bytes. 40 groups of 50 give the IDs p0 to p1999; group 3 with p = 7, for instance, yields
// p157 of type Decimal.
const std::string& definitionText() {
    static const std::string text = [] {
        std::string t = "<?xml version='1.0' encoding='UTF-8'?>\n"
                        "<AxFMetaDataDefinitions ID='Bench' DisplayName='Bench' AxFNode='com.orvane.bench'>"
                        "<Properties>";
        const char* types[] = {"String", "Integer", "Decimal", "Boolean", "Enumeration"};
        for (int g = 0; g < 40; ++g) {
            t += "<Group ID='g" + std::to_string(g) + "' AxFNode='Group" + std::to_string(g) + "/Sub'>";
            for (int p = 0; p < 50; ++p) {
                const std::string id = "p" + std::to_string(g * 50 + p);
                const char* type = types[p % 5];
                t += "<Property ID='" + id + "' DataType='" + type + "' DisplayName='Property " + id +
                     "' AxFProperty='" + id + "' Required='yes' MinValue='1' MaxValue='99'";
                // Each fifth property is an enumeration, and its default b has to be among its
                // Value children, because the reader records an error otherwise and the load
                // benchmark then reports failure.
                if (p % 5 == 4) {
                    t += " DefaultValue='b'><Value AxFValue='a' DisplayName='A'/><Value AxFValue='b' DisplayName='B'/>"
                         "</Property>";
                } else {
                    t += "/>";
                }
            }
            t += "</Group>";
        }
        // The key MaterialName is tied to p0, which is a String because 0 % 5 picks the first
        // type.
        t += "</Properties><DedicatedProperties><MaterialName ID='p0'/></DedicatedProperties></AxFMetaDataDefinitions>";
        return t;
    }();
    return text;
}

// The file is written on the first call; later calls return the same path.
const fs::path& definitionFile() {
    static const fs::path path = [] {
        const fs::path p = fs::temp_directory_path() / fs::unique_path("definition-bench-%%%%%%%%.xml");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(p.string(), std::ios::binary) << definitionText();
        return p;
    }();
    return path;
}

void BM_LoadDefinitionFile(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh reader each time keeps errors from one iteration out of the next.
        AxFMetaDataDefinitionReader reader;
        auto set = reader.loadFile(definitionFile());
        if (set == nullptr || !reader.errors().empty()) state.SkipWithError("the file did not load cleanly");
        benchmark::DoNotOptimize(set);
    }
}
BENCHMARK(BM_LoadDefinitionFile)->Unit(benchmark::kMillisecond);

// Parses the text from memory, so file access counts towards the load benchmark alone.
void BM_ParseXmlStringBaseline(benchmark::State& state) {
    for (auto _ : state) {
        auto document = KORVELT::xml::parseXmlString(definitionText());
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ParseXmlStringBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ov::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio needs the results of both runs, so it comes after them.
    reporter.printRatio("BM_LoadDefinitionFile", "BM_ParseXmlStringBaseline");
    // If a filter left out the load benchmark, this call creates the file first and then removes
    // it.
    fs::remove(definitionFile());
    benchmark::Shutdown();
    return 0;
}
