// Stores a BRDF model description as the specular-model operand of an AxF representation
// operator node, the form the description is read back from.
#pragma once

namespace axf {
class AxFRepresentationOperatorNode;
class AxFSpecularModelNode;
}  // namespace axf

namespace KORVELT::brdf {

struct BrdfModelInfo;

// Reuses the first specular-model operand (recreated in place when its class differs), else
// appends one. Throws std::runtime_error before writing anything for an unset or unknown model
// name and for "Gaussian2". Null when the store refuses the node (a read-only file).
axf::AxFSpecularModelNode* writeSpecularModel(const BrdfModelInfo& info,
                                              axf::AxFRepresentationOperatorNode* representation);

}  // namespace KORVELT::brdf
