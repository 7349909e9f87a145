// The xs:dateTime text of lmx::c_datetime, shared by the document readers and writers.
#pragma once

#include <optional>
#include <string>

#include "processing/measurementexchange/lmx_runtime.h"

namespace lmx::detail {

// "YYYY-MM-DDThh:mm:ss" with an optional fraction (files carry up to 7 digits; more are read too,
// since the shortest text of a small float can be longer) and an optional zone, "Z"
// or "+hh:mm"/"-hh:mm"; white space around it is allowed. No value for any other text, for a
// date that does not exist or a time or zone out of range.
std::optional<c_datetime> parseDateTime(const std::wstring& text);

// The same instant in UTC with "Z", the seconds as the shortest text that reads back as the
// same float. No value when a field is out of range or the seconds are not finite.
std::optional<std::string> formatDateTime(const c_datetime& value);

}  // namespace lmx::detail
