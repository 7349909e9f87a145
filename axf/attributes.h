// String attributes of any HDF5 object: scalar variable-length strings, ASCII or UTF-8.
#pragma once

#include "axf/encoded_string.h"
#include "axf/hdf5_id.h"

namespace axf {

// False, leaving `out` alone, when the attribute is absent or unreadable. A null string reads
// as empty text.
bool readStringAttribute(HdfId object, const char* name, EncodedString& out);
// Creates the attribute; false when it exists already or cannot be made.
bool writeStringAttribute(HdfId object, const char* name, const EncodedString& value);

}  // namespace axf
