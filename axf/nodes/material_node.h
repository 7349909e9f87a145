// The material node with its representations, resources, metadata, measurements, example
// spectra and edit group, and the edit nodes of the material editor with their edit area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "axf/nodes/measurement_nodes.h"
#include "axf/nodes/regular_nodes.h"
#include "axf/nodes/representation_nodes.h"
#include "axf/nodes/resource_nodes.h"

namespace axf {

class AxFKorveltToolNode : public AxFRegularNode {
public:
    AXF_NODE_ELEMENT_NAME(KorveltTool)
    AXF_NODE_INTERMEDIATE
};

class AxFPresetCollectionNode : public AxFCollectionNode<AxFPresetNode> {};

// The editor's state. While an edit is in progress, the representations under edit and their
// resources live in "EditInProgress", apart from the material's own.
class AxFKorveltEditNode : public AxFKorveltToolNode {
public:
    AXF_NODE_TYPE_NAME(KorveltEdit)

    virtual AxFPresetCollectionNode* getPresets();
    virtual AxFPresetNode* getPreset(bool create);
    virtual AxFPresetNode* findPreset();

    AxFRegularNode* getEditInProgress(bool create);
    AxFRegularNode* findEditInProgress();
    AxFResourceCollectionNode* getInputResources(bool create);
    AxFResourceCollectionNode* findInputResources();
    AxFRepresentationCollectionNode* getInputSemantics(bool create);
    AxFRepresentationCollectionNode* findInputSemantics();
    AxFRepresentationNode* getInputSemantic(std::uint64_t index);
};

// An edit node without presets.
class AxFKorveltEditSDKNode : public AxFKorveltEditNode {
public:
    AXF_NODE_TYPE_NAME(KorveltEditSDK)
    AxFPresetCollectionNode* getPresets() override { return nullptr; }
    AxFPresetNode* getPreset(bool) override { return nullptr; }
    AxFPresetNode* findPreset() override { return nullptr; }
};

class AxFKorveltToolCollectionNode : public AxFCollectionNode<AxFKorveltToolNode> {
public:
    // Child "korvelt.edit".
    AxFKorveltEditNode* getEditNode(bool create);
};

using AxFMetaDataCollectionNode = AxFCollectionNode<AxFMetaDataNode, AxFBaseNode>;
using AxFProcessingInfoCollectionNode = AxFCollectionNode<AxFProcessingInfoNode, AxFBaseNode>;
using AxFMeasurementEnumerationNode = AxFEnumerationNode<AxFMeasurementNode, AxFBaseNode>;

class AxFMaterialNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Material)

    AxFRepresentationEnumerationNode* getRepresentationsNode(bool create);
    AxFRepresentationEnumerationNode* findRepresentationsNode();
    AxFResourceCollectionNode* getResourcesNode(bool create);
    AxFResourceCollectionNode* findResourcesNode();
    AxFMetaDataCollectionNode* getMetaDataNode(bool create);
    AxFMetaDataCollectionNode* findMetaDataNode();
    AxFProcessingInfoCollectionNode* getProcessingInfosNode(bool create);
    AxFProcessingInfoCollectionNode* findProcessingInfosNode();
    AxFMeasurementEnumerationNode* getMeasurementsNode(bool create);
    AxFMeasurementEnumerationNode* findMeasurementsNode();
    AxFSpectrumArrayNode* getExampleSpectraNode(bool create);
    AxFSpectrumArrayNode* findExampleSpectraNode();
    AxFKorveltToolCollectionNode* getEditGroup(bool create);
    AxFKorveltToolCollectionNode* findEditGroup();

    AxFMetaDataNode* getMetaDataEntry(const std::string& name, bool create);
    bool hasExampleSpectra();
    AxFKorveltEditNode* getEditNode(bool create);
    AxFKorveltEditNode* findEditNode();
    std::uint64_t getInputSemanticsCount();
    AxFRepresentationNode* getInputSemantic(std::uint64_t index);

    std::uint64_t getRepresentationCount();
    // Null also for a child whose type is not a representation class.
    AxFRepresentationNode* getRepresentationByIndex(std::uint64_t index);
    // -1,-1,-1 when the representation has none.
    AxFVersion getRepresentationVersion(std::uint64_t index);
    RepresentationClass getRepresentationClass(std::uint64_t index);
    std::wstring getRepresentationDescription(std::uint64_t index);
    // The preferred index first, else the newest versions first.
    std::vector<std::uint64_t> getRepresentationOrder();
    // A negative index removes the preference.
    void setPreferredRepresentationIndex(std::int32_t index);
    // The first representation in order whose version this system reads.
    AxFRepresentationNode* getPreferredRepresentation();
    // The lowest version of at least 0.1.0 among the representations; 2147483647 three times
    // when none has one, -1,-1,-1 without representations.
    AxFVersion getRequiredVersion();

    bool hasLayeredRepresentation();
    bool isUsedAsLayer();
    void collectLayerMaterials(std::vector<AxFMaterialNode*>& out);
    // Removes the resources below the material's (or, inEdit, the edit's input) resource
    // collection that no resource lookup operator names.
    void removeUnusedResources(bool inEdit);
};

}  // namespace axf
