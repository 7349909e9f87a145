// The date-time value of the CxF tests, field by field.
#pragma once

#include "processing/measurementexchange/lmx_runtime.h"

namespace cxf_test {

inline lmx::c_datetime fields(int year, int month, int day, int hours, int minutes, float seconds, int offset) {
    lmx::c_datetime value;
    value.year = year;
    value.month = month;
    value.day = day;
    value.hours = hours;
    value.minutes = minutes;
    value.seconds = seconds;
    value.offset = offset;
    return value;
}

}  // namespace cxf_test
