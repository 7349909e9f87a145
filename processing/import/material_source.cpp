/*
 * Anchors the abstract material source's vtable through its out-of-line destructor.
 */
#include "processing/import/material_source.h"

namespace KORVELT::import {

MaterialSource::~MaterialSource() = default;

}  // namespace KORVELT::import
