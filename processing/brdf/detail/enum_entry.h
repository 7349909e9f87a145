// A smart-enumeration entry from its enumerator: SmartEnum has no constructor for that.
#pragma once

namespace KORVELT::brdf::detail {

template <class Entry>
Entry makeEntry(typename Entry::value_type value) {
    Entry out;
    out.assign(value);
    return out;
}

}  // namespace KORVELT::brdf::detail
