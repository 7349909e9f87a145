// Node classes that add nothing to the regular node but their type name: metadata, colour and
// spectral specs, presets, preview parameters, samplers, look-up tables and sparse data.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "axf/nodes/node_class_model.h"
#include "axf/version.h"
#include "processing/utils/enumerations.h"

namespace KORVELT::constants {
struct ApplicationIdentityBase;
}

namespace axf {

class AxFMetaDataNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(MetaData)
};
class AxFFileInfoNode : public AxFMetaDataNode {
public:
    AXF_NODE_TYPE_NAME(FileInfo)
};
class AxFDeviceSpecNode;
class AxFRoiNode;
class AxFTurnTableNode;

// How a representation was made; for a scan also the scan's geometry.
class AxFProcessingInfoNode : public AxFMetaDataNode {
public:
    AXF_NODE_TYPE_NAME(ProcessingInfo)
    // The "DeviceSpec" link, else the device spec "RDeviceSpec" names.
    AxFDeviceSpecNode* getDeviceSpec();
    AxFRoiNode* getRoiNode(bool create);
    AxFTurnTableNode* getTurnTableNode(bool create);
    AxFEnumerationNode<AxFRegularNode, AxFBaseNode>* getTargetPos2DNode(bool create);
    // Whether the 2-D positions exist with at least one camera.
    bool hasTargetPos2D();
    // Four corners of (x, y, z).
    void writeTargetPos3D(const float* corners);
    bool readTargetPos3D(float* corners) const;
    bool hasTargetPos3D() const;
    void setTargetPos3DRightHanded(bool rightHanded);
};
class AxFColorSpecNode;
class AxFImageNode;
class AxFSpectralSpecNode;
class AxFSpectrumArrayNode;
class AxFSpectrumNode;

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
// How the values of resources read as colour. Writers with notify first drop the file's cached
// colour spec of this node, so the next read builds a fresh one.
class AxFColorSpecNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(ColorSpec)

    // "Version"; absent means 1.0.0, which is never written.
    virtual bool setVersion(const AxFVersion& version);
    virtual const std::string& getVersionDatasetName() const;
    virtual bool hasVersion() const;
    virtual AxFVersion getVersion() const;

    void notifyChanged();
    // False, writing nothing, for an existing matrix without overwrite.
    bool writeColorMatrix(const std::string& name, const float* matrix, bool overwrite, bool notify);
    // Every dataset of "com.orvane.ColorMatrices" holding nine values.
    bool readColorMatrices(std::map<std::string, std::array<float, 9>>& out);
    bool readRedPrimary(float* out);
    bool readGreenPrimary(float* out);
    bool readBluePrimary(float* out);
    bool readWhitePoint(float* out);
    bool readPrimaries(std::vector<std::array<float, 2>>& out);
    void writePrimaries(const float* red, const float* green, const float* blue, bool notify);
    void writeWhitePoint(const float* white, bool notify);
    Illuminant getIlluminant();
    TristimulusMethod getMethod();
    Observer getObserver();
    // An unset value removes the dataset.
    void setIlluminant(const Illuminant& value, bool notify);
    void setMethod(const TristimulusMethod& value, bool notify);
    void setObserver(const Observer& value, bool notify);
    // "com.orvane.SpectralSpec", else the legacy "SpectralSpec".
    AxFSpectralSpecNode* getSpectralSpec(bool create, bool notify);
    AxFSpectralSpecNode* findSpectralSpec();
    // Nodes older than 1.6.1 are spectral only at 1.6.0 with wavelengths; others say so in "Type".
    ColorSpecKind getDataType();
    // "Type"; when absent the fallback, else "NonSpectral".
    ColorSpecKind readType(const ColorSpecKind* fallback);
    // 1.6.1 for a spectral colour spec, else 1.0.0.
    AxFVersion getRequiredVersion();
    AxFSpectrumArrayNode* getToSpectralMatrix(bool create, bool notify);
    AxFSpectrumArrayNode* findToSpectralMatrix();

private:
    bool readChromaticity(const std::string& name, float* out);
    void writeTristimulus(const std::string& name, const std::wstring& text, bool set, bool notify);
    std::wstring readTristimulus(const std::string& name);
};
class AxFSpectralSpecNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(SpectralSpec)
    AxFSpectrumArrayNode* getSpectrumArrayChild(const std::string& name, bool create);
    AxFSpectrumArrayNode* getSpectralResponse(bool create);
    AxFSpectrumNode* getLightSpectrum(bool create);
    AxFSpectrumNode* findLightSpectrum();
};
class AxFSpectrumArrayNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(SpectrumArray)
};
class AxFPresetNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(Preset)
};
// How a preview image was made. An absent dataset gives the caller's default, an empty text
// an unset value and any other text the value of that name, listed or not.
class AxFPreviewImageParametersNode : public AxFRegularNode {
public:
    AXF_NODE_TYPE_NAME(PreviewImageParameters)
    ov::SmartEnum<KORVELT::constants::ApplicationIdentityBase> getCreator(
        const ov::SmartEnum<KORVELT::constants::ApplicationIdentityBase>& fallback) const;
    ov::SmartEnum<EPreviewIlluminationBase> getIllumination(const ov::SmartEnum<EPreviewIlluminationBase>& fallback) const;
    ov::SmartEnum<KORVELT::decode::EDecoderTypeBase> getTechnique(
        const ov::SmartEnum<KORVELT::decode::EDecoderTypeBase>& fallback) const;
    // "CreatorVersion" of rank 1; values stay as they were when there is none.
    bool readCreatorVersion(std::vector<std::int32_t>& values) const;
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
// The type name of the decoders' GGX sampler, whose node class is in ggx_sampler_node.h.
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
