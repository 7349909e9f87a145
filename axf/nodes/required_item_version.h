// The lowest AxF version a representation item tree needs before it is written: the rule over
// items that mirrors the node rule (required_version.h).
#pragma once

#include "axf/version.h"

namespace axf {
namespace resource {
class AxFRepresentationItem;
}

AxFVersion getRequiredItemVersion(const resource::AxFRepresentationItem& item);

}  // namespace axf
