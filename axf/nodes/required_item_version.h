// The lowest AxF version a representation item tree needs before it is written: the rule over
// items that mirrors the node rule (required_version.h), read from the items' kinds and
// parameters. A parameter of another type than a rule reads throws boost::bad_get.
#pragma once

#include "axf/version.h"

namespace axf {
namespace resource {
class AxFRepresentationItem;
}

AxFVersion getRequiredItemVersion(const resource::AxFRepresentationItem& item);
// The rules of single kinds; a kind the rule does not cover gives -1,-1,-1.
AxFVersion getRequiredOperatorItemVersion(const resource::AxFRepresentationItem& item);
AxFVersion getRequiredFilterItemVersion(const resource::AxFRepresentationItem& item);
AxFVersion getRequiredSpecularItemVersion(const resource::AxFRepresentationItem& item);
AxFVersion getRequiredTransmissionItemVersion(const resource::AxFRepresentationItem& item);
AxFVersion getRequiredSheenItemVersion(const resource::AxFRepresentationItem& item);

}  // namespace axf
