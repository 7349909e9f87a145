// The HDF5 object id as the public AxF headers name it, so that they need not include hdf5.h.
#pragma once

#include <cstdint>

namespace axf {

// hid_t of HDF5 1.10 (checked against hdf5.h where the store includes it).
using HdfId = std::int64_t;

}  // namespace axf
