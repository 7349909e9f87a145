// The DPVF loader on in-memory bytes, then a few evaluations.
#include "processing/legacy/fuzz/factorized_btf_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return KORVELT::legacy::btfdecode::fuzz::loadAndEvaluate<KORVELT::legacy::btfdecode::pvf>(data, size);
}
