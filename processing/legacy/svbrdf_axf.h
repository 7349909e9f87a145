// Stores a loaded legacy SVBRDF as an AxF SVBRDF representation: a Lambert diffuse model and the
// legacy model's specular model, with normal, colour and lobe resources from the texel map.
#pragma once

namespace axf {
class AxFColorSpecNode;
class AxFSvbrdfNode;
}  // namespace axf

namespace KORVELT::legacy {

namespace btfdecode {
class svbrdf;
}

// Fills `representation`; `colorSpec`, when given, is linked from the colour resources. Without
// `write` nothing of the maps is written. std::runtime_error on failure; what was written before
// stays (a shadow model is reported only after every map is written).
void writeBtfToAxF(const btfdecode::svbrdf& decoder, axf::AxFSvbrdfNode* representation,
                   const axf::AxFColorSpecNode* colorSpec, bool write);

}  // namespace KORVELT::legacy
