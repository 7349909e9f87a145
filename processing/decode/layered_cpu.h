// The CPU decoder of "Layered" representations: the u axis is cut into as many equal stripes as
// the layered node has operands, and each stripe is evaluated by the CPU decoder of the
// representation its operand lookup names.
#pragma once

#include <memory>
#include <vector>

#include "processing/decode/decoder_base.h"

namespace KORVELT::decode {

class LayeredCPU : public CPUDecoder {
public:
    // The operand of stripe floor(n |u|) mod n, without the texel parameters.
    void eval(float* colorOut, float* alphaOut, const float lightDir[3], const float viewDir[3], const float uv[2],
              void* texelParameters) const override;
    void evalTransmission(float* out, const float direction[3], const float uv[2],
                          void* texelParameters) const override;
    bool supportsRepresentation(axf::AxFRepresentationNode* node) const override;
    // One CPU decoder per operand; sizes are the operands' averages. A node without operands,
    // and an operand leading back to a representation being loaded on this thread, fail.
    bool loadFromNode(axf::AxFRepresentationNode* node, const DecoderColorSpecPtr& targetColorSpec,
                      const axf::ImageOrigin& textureOrigin, utils::ProgressListener* progress) override;

    std::size_t getOperandCount() const { return operands.size(); }
    const std::shared_ptr<CPUDecoderInterface>& getOperand(std::size_t index) const { return operands.at(index); }

private:
    const CPUDecoderInterface* choose(float u) const;

    std::vector<std::shared_ptr<CPUDecoderInterface>> operands;
};

}  // namespace KORVELT::decode
