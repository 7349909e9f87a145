// Representation node classes: complete representations, the models, filters and operators
// inside them and the lookup that stands for a representation elsewhere in the file, with the
// values and children any representation may carry.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "axf/nodes/node_class_model.h"
#include "axf/nodes/regular_nodes.h"
#include "axf/nodes/resource_nodes.h"
#include "axf/nodes/texture_types.h"
#include "processing/utils/enumerations.h"

namespace axf {

class AxFAbstractSamplerNode;
class AxFHemisphereLUTNode;
class AxFPresetCollectionNode;
class AxFProcessingInfoNode;
class AxFRepresentationInfoNode;

using AxFResourceOperatorCollectionNode = AxFCollectionNode<AxFResourceOperatorNode, AxFBaseNode>;
using AxFHemisphereLUTCollectionNode = AxFCollectionNode<AxFHemisphereLUTNode, AxFBaseNode>;
using AxFRepresentationCollectionNode = AxFCollectionNode<AxFRepresentationNode, AxFBaseNode>;

class AxFRepresentationNode : public AxFRegularNode {
public:
    AXF_NODE_ELEMENT_NAME(Representation)
    AXF_NODE_INTERMEDIATE
    bool isRepresentation() const override { return true; }

    // Preview images: mip maps in "com.orvane.PreviewImages" (mode 1 looks nowhere else), else
    // the image enumeration of old files in the representation info.
    AxFCollectionNode<AxFMipMapNode, AxFBaseNode>* findPreviewImagesNode();
    AxFCollectionNode<AxFMipMapNode, AxFBaseNode>* getPreviewImagesNode(bool create);
    AxFCollectionNode<AxFMipMapNode, AxFBaseNode>* getPreviewImageVersionsNode(bool create);
    AxFCollectionNode<AxFPreviewImageParametersNode, AxFBaseNode>* findPreviewImageParametersNode();
    AxFCollectionNode<AxFPreviewImageParametersNode, AxFBaseNode>* getPreviewImageParametersNode(bool create);
    std::uint64_t getPreviewImageCount(int mode);
    std::string getPreviewImageName(std::uint64_t index, bool creationOrder, int mode);
    AxFResourceNode* getPreviewImage(std::uint64_t index, bool creationOrder, int mode);
    AxFResourceNode* getDefaultPreviewImage(int mode);
    // Every preview image in name order, old files' ones included, until the callback answers
    // false; the preview named "default" (exactly) is of type Default, every other Custom.
    void forEachPreviewImage(
        std::function<bool(const AxFResourceNode&, ov::SmartEnum<Libraries::Materials::Thumbnails::EThumbnailTypeBase>)>
            callback);
    // Flattened over a checkerboard where the version cannot hold alpha; with alpha below
    // 1.5.1 a second node keeps it for newer readers.
    bool setPreviewImage(const std::string& name, const float* pixels, const float* transmittance, int width, int height,
                         float widthMM, float heightMM, int channels, AxFColorSpecNode* colorSpec,
                         AxFBaseNode* parameters, bool hasAlpha, const ImageOrigin& origin, bool buildPyramid);

    // The resources the representation's lookup operators name, each once, in order.
    static void collectResourceNodes(AxFRepresentationNode* representation, std::vector<AxFResourceNode*>& out);

    // AxFRepresentationKind of the class.
    virtual std::int32_t getKind() { return AxFRepresentationKind::None; }
    // Writes the version (removes it for -1,-1,-1); propagate raises the enclosing
    // representations to at least it, updateFile recomputes the file's version.
    virtual void setVersion(const AxFVersion& version, bool propagate, bool updateFile);
    virtual std::string getVersionDatasetName() const { return "Version"; }
    virtual bool hasVersion();
    // -1,-1,-1 when it has none.
    virtual AxFVersion getVersion();
    // The largest size of the resources the lookup operators name (a DodAzuze2 representation
    // without one takes the material's "CARPAINT" resource), raised by the representation info.
    virtual float getWidthMM();
    virtual float getHeightMM();
    virtual int getWidthPixel();
    virtual int getHeightPixel();
    // Whether one of the lookup operators below has more than one pixel over a positive area.
    virtual bool hasSpatialExtent();
    virtual bool getNativeRepresentationClass(RepresentationClass& out) const;
    virtual std::wstring getDefaultDescription();

    RepresentationClass getRepresentationClass(bool inheritFromParent);
    RepresentationClass getDefaultRepresentationClass() const;
    // The class of the last operand of the first layering operator in the top representation,
    // else the top representation's own.
    RepresentationClass getRootRepresentationClass();
    std::wstring getDescription();

    AxFRepresentationInfoNode* getMetaDataNode();
    AxFProcessingInfoNode* getProcessingInfo();
    AxFResourceOperatorCollectionNode* findSourcesNode();
    AxFResourceOperatorCollectionNode* getSourcesNode(bool create);
    AxFHemisphereLUTCollectionNode* getHemisphereLUTs(bool create);
    AxFAbstractSamplerNode* findSamplerNode();
    AxFAbstractSamplerNode* createSamplerNode(const std::string& samplerTypeName);
    AxFPresetCollectionNode* getPresetsNode(bool create);
    bool materialHasExampleSpectra();
    // From 1.6.0 on: a resource holds spectral values and either the material has example
    // spectra or every resource can yield spectral values.
    bool usesSpectralData();
    // The layered representations of the file's materials with a lookup operand to this node.
    void findReferencingLayeredNodes(std::vector<AxFRepresentationNode*>& out);
    // Lobes of a specular model: the "Lobes" locations in car-paint classes, else "NumLobes".
    int getNumLobes();

    // The resource lookup operator of a texture type in the sources collection.
    AxFResourceLookupOperatorNode* getLookupOperator(std::int32_t textureType, bool create);
    // The tile synthesis map's operator ("SynthLUT"), never created.
    AxFResourceLookupOperatorNode* getSynthLUTOperator() { return getLookupOperator(SynthLUT, false); }
    // As above for the diffuse colour, but an existing "Color" of another class is kept.
    AxFResourceLookupOperatorNode* getDiffuseLookupOperator(bool create);
    // A new, empty operator in place of any existing one of that name.
    AxFResourceLookupOperatorNode* createDiffuseColorLookupOperator();
    AxFResourceLookupOperatorNode* createSpecularColorLookupOperator();
    AxFResourceLookupOperatorNode* createLobesLookupOperator();

private:
    AxFResourceLookupOperatorNode* createLookupOperator(std::int32_t textureType);
};

// The chunk lookup operator in the representation's "com.orvane.Resources" (created when asked):
// "com.orvane.ChunkedData" when that is one, else "Chunks".
AxFChunkLookupOperatorNode* getChunkedDataNode(AxFRepresentationNode* representation, bool create);
// The "Lobes" lookup operator of a representation, created (without replacing) when asked.
AxFResourceLookupOperatorNode* getTextureLookupNode(AxFRepresentationNode* representation, bool create);
// The lookup operator named by the texture type's channel name below the representation's
// "com.orvane.Resources"; with create the collection and the operator are made, replacing a
// child of that name of another class. Null for a null representation.
AxFResourceLookupOperatorNode* getResourceLookup(AxFRepresentationNode* representation, std::int32_t textureType,
                                                 bool create);
AxFResourceLookupOperatorNode* getDiffuseColorLookup(AxFRepresentationNode* representation, bool create);
// The texture type under which the operator holding the node is registered; None outside one.
AxFTextureType getResourceTextureType(AxFBaseNode* node);

#define AXF_REPRESENTATION_KIND(Kind) \
    std::int32_t getKind() override { return AxFRepresentationKind::Kind; }
#define AXF_NATIVE_CLASS(Class)                                              \
    bool getNativeRepresentationClass(RepresentationClass& out) const override { \
        out.assign(ERepresentationClassBase::Class);                             \
        return true;                                                             \
    }

class AxFSparseRepresentationNode : public AxFRepresentationNode {
public:
    AXF_NODE_TYPE_NAME(SparseRepresentation)
};
// The flake texture patches of a car paint ("Patches", [count, height, width, channels]) with
// the light and view directions they were captured under.
class AxFCarpaintFlakesNode : public AxFRepresentationNode {
public:
    AXF_NODE_TYPE_NAME(CarpaintFlakes)

    // False for a count not a multiple of 3, as well as for an absent or unreadable dataset.
    bool readLights(std::vector<std::vector<float>>& out) const;
    bool readViews(std::vector<std::vector<float>>& out) const;
    void writeLights(const std::vector<std::vector<float>>& directions);
    void writeViews(const std::vector<std::vector<float>>& directions);
    // chunkElements 0 chunks one patch; false for a zero extent, which has no chunk layout.
    bool allocatePatches(std::uint64_t count, std::uint64_t height, std::uint64_t width, std::uint64_t channels,
                         std::uint64_t chunkElements);
    // Patches first .. first + count - 1; false unless they lie inside "Patches" and fill at most
    // bufferSize values.
    bool readPatches(std::uint64_t first, std::uint64_t count, std::uint16_t* buffer, std::uint64_t bufferSize) const;
    bool writePatches(std::uint64_t first, std::uint64_t count, const std::uint16_t* buffer, std::uint64_t bufferSize);
    std::uint64_t getPatchCount() const { return patchExtent(0); }
    std::uint64_t getPatchHeight() const { return patchExtent(1); }
    std::uint64_t getPatchWidth() const { return patchExtent(2); }
    std::uint64_t getPatchChannels() const { return patchExtent(3); }

private:
    std::uint64_t patchExtent(int axis) const;
    bool patchRegion(std::uint64_t first, std::uint64_t count, std::uint64_t bufferSize, std::uint64_t* offsets,
                     std::uint64_t* counts) const;
};
class AxFTabulatedBrdfNode : public AxFRepresentationNode {
public:
    AXF_NODE_TYPE_NAME(TabulatedBrdf)
    AXF_REPRESENTATION_KIND(TabulatedBrdf)
    void setType(const ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase>& type);
};
class AxFFlakesBtfNode : public AxFRepresentationNode {
public:
    AXF_NODE_TYPE_NAME(FlakesBtf)
    AXF_REPRESENTATION_KIND(FlakesBtf)
    void setType(const ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase>& type);
    void setNumThetaF(std::int32_t value);
    void setNumThetaI(std::int32_t value);
    // rows x columns values; false, with nothing written, when the table would hold none.
    bool setPatchesLookupTable(const std::int32_t* data, std::uint64_t rows, std::uint64_t columns);
};
// A BTF split into chunks per colour channel, with its light and view tables.
class AxFChunkedDataNode : public AxFRepresentationNode {
public:
    AXF_NODE_TYPE_NAME(ChunkedData)
    std::wstring getDefaultDescription() override { return L"BTF"; }

    struct LightEntry {
        std::int32_t LampID = 0;
        std::int32_t LLSID = 0;
        float Rotation = 0;
        float LLSAngle = 0;
        float Theta = 0;
        float Phi = 0;
    };
    struct ViewEntry {
        std::int32_t CameraID = 0;
        float Rotation = 0;
        float Theta = 0;
        float Phi = 0;
    };

    // The size of the first chunk, else the legacy values of the representation info.
    float getWidthMM() override;
    float getHeightMM() override;
    int getWidthPixel() override;
    int getHeightPixel() override;
    bool hasSpatialExtent() override;

    // "Chunks" of the resource operators, else the older "com.orvane.ChunkedData".
    AxFResourceOperatorNode* getChunksOperator();
    std::uint32_t getChannelCount();
    std::uint32_t getChunkCount(std::int32_t channel);
    std::uint64_t getLightCount();
    std::uint64_t getViewCount();
    // A missing identifier column or a column of another element type throws boost::bad_get
    // (std::bad_variant_access); "Theta" or "Phi" shorter than the identifiers gives false. The
    // output is empty unless the read succeeds.
    bool getLights(std::vector<LightEntry>& out);
    bool getViews(std::vector<ViewEntry>& out);
    // The optional columns are written only when some entry needs them; no entries, no table.
    void setLights(const std::vector<LightEntry>& lights);
    void setViews(const std::vector<ViewEntry>& views);
    ImageOrigin getTextureOrigin();
    BtfVariant getVariant();
    // "Variant" as the value's text, the empty text for an unset value.
    void setVariant(const BtfVariant& variant);
    // The 3 x 3 floats row by row, without data-type marker: decorrelated channels to XYZ.
    void setDecorrelatingTransform(const float (&transform)[9]);

private:
    AxFResourceNode* getFirstChunk();
};
class AxFBdiNode : public AxFChunkedDataNode {
public:
    AXF_NODE_TYPE_NAME(Bdi)
};
class AxFDfmfNode : public AxFChunkedDataNode {
public:
    AXF_NODE_TYPE_NAME(Dfmf)
    AXF_REPRESENTATION_KIND(DecorrelatedFullMatrixFactorization)
    AXF_NATIVE_CLASS(FactorizedBTF)
    std::wstring getDefaultDescription() override { return L"BTF [Full Matrix Factorization]"; }
};
class AxFDpvfNode : public AxFChunkedDataNode {
public:
    AXF_NODE_TYPE_NAME(Dpvf)
    AXF_REPRESENTATION_KIND(DecorrelatedPerViewFactorization)
    AXF_NATIVE_CLASS(FactorizedBTF)
    std::wstring getDefaultDescription() override { return L"BTF [Per View Factorization]"; }
};
class AxFVolumetricRepresentationNode : public AxFRepresentationNode {
public:
    AXF_NODE_TYPE_NAME(Volumetric)
    AXF_REPRESENTATION_KIND(Volumetric)
    AXF_NATIVE_CLASS(Volumetric)
    void setPhaseFunction(const ov::SmartEnum<KORVELT::brdf::EPhaseFunctionBase>& function);
};
class AxFLayeredNode : public AxFRepresentationNode {
public:
    AXF_NODE_TYPE_NAME(Layered)
    AXF_REPRESENTATION_KIND(Layered)
    AXF_NATIVE_CLASS(Layered)
    // The representation info's millimetres when there is one; otherwise, and always for
    // pixels, the largest size of the layers its lookup operands stand for.
    float getWidthMM() override;
    float getHeightMM() override;
    int getWidthPixel() override;
    int getHeightPixel() override;
};
class AxFSheenCompensationModelNode : public AxFRepresentationNode {
public:
    AXF_NODE_TYPE_NAME(SheenCompensationModel)
    AXF_REPRESENTATION_KIND(SheenEnergyCompensationModel)
};

class AxFRepresentationOperatorNode : public AxFRepresentationNode {
public:
    AXF_NODE_INTERMEDIATE
    // "com.orvane.Operands"; with create one replaces a child of another class.
    AxFRepresentationEnumerationNode* getOperands(bool create);
};
class AxFSummationOperatorNode : public AxFRepresentationOperatorNode {
public:
    AXF_NODE_TYPE_NAME(SummationOperator)
    AXF_REPRESENTATION_KIND(AdditionOperator)
};
class AxFMultiplicationOperatorNode : public AxFRepresentationOperatorNode {
public:
    AXF_NODE_TYPE_NAME(MultiplicationOperator)
    AXF_REPRESENTATION_KIND(MultiplicationOperator)
};
class AxFSubtractionOperatorNode : public AxFRepresentationOperatorNode {
public:
    AXF_NODE_TYPE_NAME(AxFSubtractionOperator)
    AXF_REPRESENTATION_KIND(SubtractionOperator)
};
class AxFDivisionOperatorNode : public AxFRepresentationOperatorNode {
public:
    AXF_NODE_TYPE_NAME(DivisionOperator)
    AXF_REPRESENTATION_KIND(DivisionOperator)
};
class AxFLayeringOperatorNode : public AxFRepresentationOperatorNode {
public:
    AXF_NODE_TYPE_NAME(LayeringOperator)
    AXF_REPRESENTATION_KIND(LayeringOperator)
};

class AxFDiffuseModelNode;
class AxFSpecularModelNode;

class AxFSvbrdfNode : public AxFSummationOperatorNode {
public:
    AXF_NODE_TYPE_NAME(Svbrdf)
    AXF_REPRESENTATION_KIND(Svbrdf)
    AXF_NATIVE_CLASS(SVBRDF)
    std::wstring getDefaultDescription() override;

    // The first diffuse or specular model among the operands; never creates.
    AxFDiffuseModelNode* getDiffuseModel();
    AxFSpecularModelNode* getSpecularModel();
    // The height resource operator "Height"; never creates.
    AxFResourceOperatorNode* findHeightResource();
};
class AxFClearCoatFilterNode;
class AxFCookTorranceSpecularModelNode;
class AxFLambertDiffuseModelNode;
class AxFTabulatedBrdfNode;
class AxFUniformNode;

// The car-paint tree: a clear coat filter over the product of a base summation (Lambert and
// Cook-Torrance models) and a tabulated BRDF, beside the flakes. Every node is found by its
// class wherever it stands among the operands; a missing one is appended after them.
class AxFCarpaintNode : public AxFSummationOperatorNode {
public:
    AXF_NODE_TYPE_NAME(Carpaint)
    AXF_REPRESENTATION_KIND(CarPaint)
    AXF_NATIVE_CLASS(CarPaint)

    // The synthesised flake texture: "SynthSize" tiles of one patch.
    float getWidthMM() override;
    float getHeightMM() override;
    int getWidthPixel() override;
    int getHeightPixel() override;

    // A new clear coat filter gets version 1.0.0.
    AxFClearCoatFilterNode* getClearCoatFilter(bool create);
    AxFCarpaintFlakesNode* getFlakes(bool create);
    AxFCarpaintFlakesNode* findFlakes();
    AxFSummationOperatorNode* getBaseSummation(bool create);
    AxFTabulatedBrdfNode* getTabulatedBrdf(bool create);
    AxFLambertDiffuseModelNode* getDiffuseModel(bool create);
    AxFCookTorranceSpecularModelNode* getSpecularModel(bool create);

    // Lobes are uniform resources of three values that the specular model's "Lobes" lookup names.
    int getLobeCount();
    // False also for a "Data" of fewer than three values.
    bool getLobe(int index, float& p0, float& p1, float& p2);
    AxFUniformNode* addLobe(float p0, float p1, float p2, bool uniqueName);

private:
    float synthesisedMM(int axis);
    int synthesisedPixels(int axis);
};

class AxFRepresentationFilterNode : public AxFRepresentationNode {
public:
    AXF_NODE_INTERMEDIATE
    // The filtered representation, child "com.orvane.Input".
    AxFRepresentationNode* findInput();
    // The input as a product; with create one replaces an input of another class.
    AxFMultiplicationOperatorNode* getMultiplicationInput(bool create);
};
class AxFClearCoatFilterNode : public AxFRepresentationFilterNode {
public:
    AXF_NODE_TYPE_NAME(ClearCoatFilter)
    AXF_REPRESENTATION_KIND(ClearCoatFilter)
    void setTransmissionVariant(const ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>& variant);
    void setUseSolidAngleCompression(bool value);
};
class AxFTransparencyFilterNode : public AxFRepresentationFilterNode {
public:
    AXF_NODE_TYPE_NAME(TransparencyFilter)
    AXF_REPRESENTATION_KIND(TransparencyFilter)
};
class AxFDisplacementFilterNode : public AxFRepresentationFilterNode {
public:
    AXF_NODE_TYPE_NAME(DisplacementFilter)
    AXF_REPRESENTATION_KIND(DisplacementFilter)
};

class AxFDiffuseModelNode : public AxFRepresentationNode {
public:
    AXF_NODE_INTERMEDIATE
    virtual ov::SmartEnum<KORVELT::brdf::EDiffuseModelBase> getModel() const { return {}; }
};
class AxFLambertDiffuseModelNode : public AxFDiffuseModelNode {
public:
    AXF_NODE_TYPE_NAME(LambertDiffuseModel)
    AXF_REPRESENTATION_KIND(DiffuseModel)
    ov::SmartEnum<KORVELT::brdf::EDiffuseModelBase> getModel() const override;
};

class AxFSpecularModelNode : public AxFRepresentationNode {
public:
    AXF_NODE_INTERMEDIATE
    AXF_REPRESENTATION_KIND(SpecularModel)
    virtual ov::SmartEnum<KORVELT::brdf::EBrdfModelTypeBase> getModel() const = 0;
    virtual ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> getVariant();
    virtual ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> getDefaultVariant() const { return {}; }
    virtual ov::SmartEnum<KORVELT::brdf::ELobeParametrizationBase> getLobeParametrization() { return {}; }

    // "Variant"; the default when absent, unset when empty.
    ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> readVariant(
        const ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase>& fallback = {}) const;
    // The "Lobes" operator of the sources collection; never creates.
    AxFResourceOperatorNode* findLobesOperator();
};

#define AXF_SPECULAR_MODEL(Name, Model)                                                   \
    AXF_NODE_TYPE_NAME(Name)                                                             \
    ov::SmartEnum<KORVELT::brdf::EBrdfModelTypeBase> getModel() const override {         \
        ov::SmartEnum<KORVELT::brdf::EBrdfModelTypeBase> model;                          \
        model.assign(KORVELT::brdf::EBrdfModelTypeBase::Model);                          \
        return model;                                                                    \
    }

class AxFGaussianSpecularModelNode : public AxFSpecularModelNode {
public:
    AXF_SPECULAR_MODEL(GaussianSpecularModel, Gaussian)
};
class AxFPhongSpecularModelNode : public AxFSpecularModelNode {
public:
    AXF_SPECULAR_MODEL(PhongSpecularModel, Phong)
};
class AxFBlinnPhongSpecularModelNode : public AxFSpecularModelNode {
public:
    AXF_SPECULAR_MODEL(BlinnPhongSpecularModel, BlinnPhong)
};
class AxFWardSpecularModelNode : public AxFSpecularModelNode {
public:
    AXF_SPECULAR_MODEL(WardSpecularModel, Ward)
    ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> getDefaultVariant() const override;
    // "Covariance" when the "Lobes" lookup's first location is data with 3 values per lobe.
    ov::SmartEnum<KORVELT::brdf::ELobeParametrizationBase> getLobeParametrization() override;
};
class AxFCookTorranceSpecularModelNode : public AxFSpecularModelNode {
public:
    AXF_SPECULAR_MODEL(CookTorranceSpecularModel, CookTorrance)
    ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> getVariant() override;
};
class AxFGGXSpecularModelNode : public AxFSpecularModelNode {
public:
    AXF_SPECULAR_MODEL(GGXSpecularModel, GGX)
    ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> getVariant() override;
};

class AxFTransmissionModelNode : public AxFRepresentationNode {
public:
    AXF_NODE_INTERMEDIATE
    AXF_REPRESENTATION_KIND(TransmissionModel)
    virtual ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase> getModel() const = 0;
    void setVariant(const ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>& variant);
};

#define AXF_TRANSMISSION_MODEL(Name, Model)                                                \
    AXF_NODE_TYPE_NAME(Name)                                                              \
    ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase> getModel() const override {      \
        ov::SmartEnum<KORVELT::brdf::ETransmissionModelBase> model;                       \
        model.assign(KORVELT::brdf::ETransmissionModelBase::Model);                       \
        return model;                                                                     \
    }

class AxFRefractiveDiracTransmissionModelNode : public AxFTransmissionModelNode {
public:
    AXF_TRANSMISSION_MODEL(RefractiveDiracTransmissionModel, RefractiveDirac)
};
class AxFNonRefractiveDiracTransmissionModelNode : public AxFTransmissionModelNode {
public:
    AXF_TRANSMISSION_MODEL(NonRefractiveDiracTransmissionModel, NonRefractiveDirac)
};
class AxFGGXTransmissionModelNode : public AxFTransmissionModelNode {
public:
    AXF_TRANSMISSION_MODEL(GGXTransmissionModel, GGX)
    void setGeometryTerm(const ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase>& term);
};

class AxFSheenModelNode : public AxFRepresentationNode {
public:
    AXF_NODE_INTERMEDIATE
    virtual ov::SmartEnum<KORVELT::brdf::ESheenModelBase> getModel() const = 0;
    virtual ov::SmartEnum<KORVELT::brdf::ESheenVariantBase> getDefaultVariant() const = 0;
};
class AxFCharlieSheenModelNode : public AxFSheenModelNode {
public:
    AXF_NODE_TYPE_NAME(CharlieSheenModel)
    AXF_REPRESENTATION_KIND(SheenModel)
    ov::SmartEnum<KORVELT::brdf::ESheenModelBase> getModel() const override;
    ov::SmartEnum<KORVELT::brdf::ESheenVariantBase> getDefaultVariant() const override;
};

class AxFCompensationModelNode : public AxFRepresentationNode {
public:
    AXF_NODE_INTERMEDIATE
    void setVariant(const ov::SmartEnum<KORVELT::brdf::EEnergyCompensationVariantBase>& variant);
};
class AxFDiffuseCompensationModelNode : public AxFCompensationModelNode {
public:
    AXF_NODE_TYPE_NAME(DiffuseCompensationModel)
    AXF_REPRESENTATION_KIND(DiffuseEnergyCompensationModel)
};
class AxFSpecularCompensationModelNode : public AxFCompensationModelNode {
public:
    AXF_NODE_TYPE_NAME(SpecularCompensationModel)
    AXF_REPRESENTATION_KIND(SpecularEnergyCompensationModel)
};

// Stands for the representation its "LookupDestination" link names. A lookup that leads
// back to itself, directly or through other lookups, counts as having no destination.
class AxFRepresentationLookupNode : public AxFLookupNode<AxFRepresentationNode> {
public:
    static const std::string& getTypeName() { return AxFLookupNode<AxFRepresentationNode>::getTypeName(); }
    const std::string& typeName() const override { return getTypeName(); }
    // The "LookupDestination" link, else the root paths "Source" or "LookupDestinations".
    AxFBaseNode* resolve() override;

    std::int32_t getKind() override;
    void setVersion(const AxFVersion& version, bool propagate, bool updateFile) override;
    AxFVersion getVersion() override;
    virtual std::int32_t getTargetVersionMajor();
    virtual std::int32_t getTargetVersionMinor();
    virtual std::int32_t getTargetVersionRevision();

    // The destination as a representation, null without one.
    AxFRepresentationNode* getDestination() { return dynamic_cast<AxFRepresentationNode*>(resolve()); }
};

namespace detail {
// Marks a lookup as followed for the life of the guard; `entered` is false when the lookup is
// already being followed further up the same call chain, which would never end.
class LookupGuard {
public:
    explicit LookupGuard(const AxFBaseNode* lookup);
    ~LookupGuard();
    LookupGuard(const LookupGuard&) = delete;
    LookupGuard& operator=(const LookupGuard&) = delete;
    bool entered() const { return entered_; }

private:
    bool entered_;
};
}  // namespace detail

// The first operand of class T in index order, or null; never creates.
template <class T>
T* findOperandOfClass(AxFBaseNode* node) {
    AxFRepresentationEnumerationNode* operands = node != nullptr ? node->getOperandsNode() : nullptr;
    const std::uint64_t count = operands != nullptr ? operands->getChildCount() : 0;
    for (std::uint64_t i = 0; i < count; ++i)
        if (T* operand = operands->getChild<T>(indexToName(i))) return operand;
    return nullptr;
}

// Readers of model datasets; a missing dataset gives the default (unset when none is given),
// an empty text unset.
ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> readGeometryTerm(
    const AxFBaseNode* node, const ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase>& fallback = {});
// "HenyeyGreenstein" when absent and no default is given.
ov::SmartEnum<KORVELT::brdf::EPhaseFunctionBase> readPhaseFunction(
    const AxFBaseNode* node, const ov::SmartEnum<KORVELT::brdf::EPhaseFunctionBase>& fallback = {});
// "TransmissionVariant"; without it a set default, else the legacy "NoRefraction" and
// "UseSolidAngleCompression" flags.
ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase> readTransmissionVariant(
    const AxFBaseNode* node, const ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>& fallback = {});
ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase> getLegacyTransmissionVariant(const AxFBaseNode* node);
// "Variant" of a transmission model.
ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase> readTransmissionModelVariant(
    const AxFBaseNode* node, const ov::SmartEnum<KORVELT::brdf::ETransmissionVariantBase>& fallback = {});

}  // namespace axf

namespace KORVELT::brdf {
// "Variant" of a sheen model; when absent a set default, else the model's default variant.
ov::SmartEnum<ESheenVariantBase> readSheenVariant(const axf::AxFSheenModelNode* node,
                                                  const ov::SmartEnum<ESheenVariantBase>& fallback = {});
// "FresnelVariant" of a model node.
ov::SmartEnum<EFresnelVariantBase> readFresnelVariant(const axf::AxFBaseNode* node,
                                                      const ov::SmartEnum<EFresnelVariantBase>& fallback = {});

// Writers beside the readers (axf/nodes/node_writers.cpp): "FresnelVariant" as the value's
// name, "NumLobes" as an int without data-type marker.
void writeFresnelVariant(axf::AxFBaseNode* node, const ov::SmartEnum<EFresnelVariantBase>& value);
void writeNumLobes(axf::AxFBaseNode* node, std::int32_t count);
}  // namespace KORVELT::brdf

namespace KORVELT::brdf {
// "AnisotropyVariant"; when absent a set default, else the node's lobe parametrisation.
ov::SmartEnum<EAnisotropyVariantBase> readAnisotropyVariant(axf::AxFSpecularModelNode* node,
                                                            const ov::SmartEnum<EAnisotropyVariantBase>& fallback = {});
// "OriginalSpecularModel" of a Gaussian model; when absent a set default, else "Ward".
ov::SmartEnum<EBrdfModelTypeBase> readOriginalSpecularModel(const axf::AxFBaseNode* node,
                                                            const ov::SmartEnum<EBrdfModelTypeBase>& fallback = {});
}  // namespace KORVELT::brdf

namespace KORVELT::carpaint {
// "BrdfModel" of a car-paint node; the default when absent, unset when empty.
ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase> readBrdfModel(
    const axf::AxFCarpaintNode* node, const ov::SmartEnum<KORVELT::brdf::EBrdfModelVariantBase>& fallback = {});
}  // namespace KORVELT::carpaint

namespace KORVELT::cpa2 {
// "Type"; when absent a set default, else "ThetaFI".
ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase> readFlakesParametrization(
    const axf::AxFBaseNode* node, const ov::SmartEnum<KORVELT::brdf::EFlakesParametrizationBase>& fallback = {});
}  // namespace KORVELT::cpa2
