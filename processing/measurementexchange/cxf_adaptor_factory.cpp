/*
 * Picks the concrete adaptor, for reading by trying each format on the file and for writing by the
 * version asked for, and reports failure as a log record and a null pointer that callers must
 * check.
 */
#include "processing/measurementexchange/cxf_adaptor_factory.h"

#include "processing/measurementexchange/cxf2_read_adaptor.h"
#include "processing/measurementexchange/cxf2_write_adaptor.h"
#include "processing/measurementexchange/cxf3_read_adaptor.h"
#include "processing/measurementexchange/cxf3_write_adaptor.h"

namespace KORVELT::cxf {

namespace {

// In double quotes, with a backslash before every quote and backslash inside.
std::wstring quoted(const std::wstring& text) {
    // The text a"b comes out as "a\"b", so the end of a path stays recognisable in the log.
    std::wstring out = L"\"";
    for (const wchar_t c : text) {
        if (c == L'"' || c == L'\\') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

}  // namespace

std::unique_ptr<CxFReadAdaptor> createCxFReadAdaptor(const std::wstring& path) {
    if (auto adaptor = readCxF2File(path)) return adaptor;
    if (auto adaptor = readCxF3File(path)) return adaptor;
    BOOST_LOG_SEV(logger(), utils::logSeverity(3)) << quoted(path) << L" is not a supported CxF file";
    return nullptr;
}

std::unique_ptr<CxFWriteAdaptor> createCxFWriteAdaptor(CxFVersion version) {
    switch (version) {
        case CxFVersion::CxF2: return std::make_unique<CxF2WriteAdaptor>();
        case CxFVersion::CxF3: return std::make_unique<CxF3WriteAdaptor>();
    }
    // Reached only by a value cast from a number that matches no enumerator.
    BOOST_LOG_SEV(logger(), utils::logSeverity(4)) << L" Unsupported CxF version";
    return nullptr;
}

}  // namespace KORVELT::cxf
