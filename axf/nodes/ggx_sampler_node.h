// The node class of the decoders' GGX sampler.
#pragma once

#include <string>

#include "axf/nodes/regular_nodes.h"

namespace axf {

class AxFGGXSamplerNode : public AxFAbstractSamplerNode {
public:
    static const std::string& getTypeName() { return getGGXSamplerTypeName(); }
    const std::string& typeName() const override { return getTypeName(); }
};

}  // namespace axf
