// Searches of a node's subtree for representation nodes of one class.
#pragma once

namespace axf {

class AxFBaseNode;
class AxFLayeringOperatorNode;
class AxFVolumetricRepresentationNode;

// Depth-first, children in listing order: the first volumetric representation below `node`
// (not the node itself), or null. A group reached twice through hard links is searched once.
AxFVolumetricRepresentationNode* findVolumetricRepresentationNode(AxFBaseNode* node);
// The same walk for the first layering operator.
AxFLayeringOperatorNode* findLayeringOperatorNode(AxFBaseNode* node);

}  // namespace axf
