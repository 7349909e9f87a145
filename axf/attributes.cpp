/*
 * Stores one text per HDF5 attribute together with a flag that tells UTF-8 from ASCII. The reader
 * accepts both fixed-length and variable-length strings and fills the result only after the data
 * has been read, while the writer produces variable-length scalars.
 */
#include "axf/attributes.h"

#include "axf/detail/hdf5.h"

namespace axf {

bool readStringAttribute(HdfId object, const char* name, EncodedString& out) {
    detail::ensureHdf5();
    detail::ScopedId attribute(H5Aopen(object, name, H5P_DEFAULT));
    if (!attribute) return false;
    detail::ScopedId fileType(H5Aget_type(attribute.get()));
    detail::ScopedId space(H5Aget_space(attribute.get()));
    if (!fileType || !space || H5Tget_class(fileType.get()) != H5T_STRING) return false;
    // One text only: a damaged file may declare an attribute of many strings.
    if (H5Sget_simple_extent_npoints(space.get()) != 1) return false;
    const H5T_cset_t cset = H5Tget_cset(fileType.get());
    if (H5Tis_variable_str(fileType.get()) <= 0) {
        // HDF5 converts no fixed-length string into a variable-length one: read the bytes.
        const std::size_t size = H5Tget_size(fileType.get());
        if (size == 0 || !detail::plausibleBufferSize(attribute.get(), 1, size)) return false;
        detail::ScopedId fixedType(H5Tcopy(H5T_C_S1));
        if (!fixedType || H5Tset_size(fixedType.get(), size) < 0) return false;
        // The memory type takes the character set of the file type, because HDF5 does not convert
        // between ASCII and UTF-8 strings.
        H5Tset_cset(fixedType.get(), cset == H5T_CSET_UTF8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII);
        std::string buffer(size, '\0');
        if (H5Aread(attribute.get(), fixedType.get(), buffer.data()) < 0) return false;
        // Cuts at the first NUL: eight bytes holding `abc` and padding give three characters.
        // Without a NUL, find returns npos and the whole buffer is kept.
        out.text = buffer.substr(0, buffer.find('\0'));
        out.utf8 = cset == H5T_CSET_UTF8;
        return true;
    }
    detail::ScopedId memType(detail::makeVariableStringType(cset == H5T_CSET_UTF8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII));
    if (!memType) return false;
    char* text = nullptr;
    if (H5Aread(attribute.get(), memType.get(), &text) < 0) return false;
    out.text = text != nullptr ? std::string(text) : std::string();
    out.utf8 = cset == H5T_CSET_UTF8;
    // HDF5 allocated this string during the read, so its own free function must release it, after
    // the copy above.
    if (text != nullptr) H5free_memory(text);
    return true;
}

bool writeStringAttribute(HdfId object, const char* name, const EncodedString& value) {
    detail::ensureHdf5();
    detail::ScopedId type(detail::makeVariableStringType(value.utf8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII));
    detail::ScopedId space(H5Screate(H5S_SCALAR));
    if (!type || !space) return false;
    detail::ScopedId attribute(H5Acreate2(object, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT));
    if (!attribute) return false;
    // A variable-length write takes the address of a char pointer, so the stored text ends at the
    // first NUL.
    const char* text = value.text.c_str();
    H5Awrite(attribute.get(), type.get(), &text);
    return true;
}

}  // namespace axf
