// Resizing an array of spectra in place, for the resource code that grows or trims the spectra
// of a texture's colour table.
#pragma once

#include <cstddef>

namespace ov {

struct SpectrumArray;

// To `count` spectra: the first rows stay, new rows are 0.
void resizeSpectrumArray(SpectrumArray& array, std::size_t count);

}  // namespace ov
