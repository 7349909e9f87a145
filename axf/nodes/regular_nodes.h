// Node classes that add nothing to the regular node but their type name: metadata, colour and
// spectral specs, presets, preview parameters, samplers, look-up tables and sparse data.
#pragma once

#include "axf/nodes/node_class_model.h"
#include "processing/utils/enumerations.h"

namespace axf {

class AxFMetaDataNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(MetaData)
};
class AxFFileInfoNode : public AxFMetaDataNode {
public:
    AXF_NODE_TYPE_NAME(FileInfo)
};
class AxFProcessingInfoNode : public AxFMetaDataNode {
public:
    AXF_NODE_TYPE_NAME(ProcessingInfo)
};
class AxFColorSpecNode;
class AxFImageNode;
class AxFSpectrumArrayNode;

class AxFRepresentationInfoNode : public AxFMetaDataNode {
public:
    AXF_NODE_TYPE_NAME(RepresentationInfo)
    // The child of the file's colour specs that "RColorSpec" names.
    AxFColorSpecNode* getNamedColorSpec();
    // "com.orvane.PreviewImages"; with create one replaces a child of another class.
    AxFEnumerationNode<AxFImageNode, AxFBaseNode>* getPreviewImages(bool create);
};

class AxFAuxiliaryDataNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(AuxiliaryData)
};
class AxFColorSpecNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(ColorSpec)
    // Nodes older than 1.6.1 are spectral only at 1.6.0 with wavelengths; others say so in "Type".
    ColorSpecKind getDataType();
    // "Type"; when absent the fallback, else "NonSpectral".
    ColorSpecKind readType(const ColorSpecKind* fallback);
    AxFSpectrumArrayNode* findToSpectralMatrix();
};
class AxFSpectralSpecNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(SpectralSpec)
};
class AxFSpectrumArrayNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(SpectrumArray)
};
class AxFPresetNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Preset)
};
class AxFPreviewImageParametersNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(PreviewImageParameters)
};

class AxFAbstractSamplerNode : public AxFRegularNode {
public:
    AXF_NODE_INTERMEDIATE
};
class AxFFactorizedSamplerNode : public AxFAbstractSamplerNode {
public:
    AXF_NODE_TYPE_NAME(FactorizedSampler)
};
class AxFWardSamplerNode : public AxFAbstractSamplerNode {
public:
    AXF_NODE_TYPE_NAME(WardSampler)
};
// A sampler of the decoders that has no node class.
const std::string& getGGXSamplerTypeName();

class AxFHemisphereLUTNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(HemisphereLUT)
};
class AxFSparseMatrixNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(SparseMatrix)
};
class AxFSparseChannelNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(SparseChannel)
};

}  // namespace axf
