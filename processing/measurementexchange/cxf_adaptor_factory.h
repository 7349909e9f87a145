// The only way the rest of the system gets a CxF adaptor: a reader for any CxF file, tried as
// CxF2 and then as CxF3, and a writer of the version asked for.
#pragma once

#include <memory>
#include <string>

#include "processing/measurementexchange/cxf_adaptor.h"

namespace KORVELT::cxf {

// Null, after a warning on the "CxF" channel, when the file is neither CxF2 nor CxF3.
std::unique_ptr<CxFReadAdaptor> createCxFReadAdaptor(const std::wstring& path);

// An empty document of that version; null, after an error on the "CxF" channel, for any
// other value.
std::unique_ptr<CxFWriteAdaptor> createCxFWriteAdaptor(CxFVersion version);

}  // namespace KORVELT::cxf
