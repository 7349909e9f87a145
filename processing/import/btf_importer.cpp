/*
 * Imports a BTF file into an AxF material as one representation with its metadata, colour spec and
 * direction tables. A material source creates an importer and prepares it, which opens the file
 * and keeps the decoder; importRepresentation works on that decoder and refuses to run without it.
 * The decoder's dynamic type selects one of three writers, two of which share the code for
 * factorised data. The XML is imported first because it supplies the colour specs, and the colour
 * spec node must exist before the representation that refers to it. Exceptions thrown while
 * writing end in importRepresentation, which logs them and returns false.
 */
#include "processing/import/btf_importer.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "axf/axf_file.h"
#include "axf/nodes/material_node.h"
#include "axf/nodes/node_classes.h"
#include "axf/resource/color_space_string.h"
#include "axf/resource/color_spec.h"
#include "libs/base/string_conversion.h"
#include "processing/decode/decoder_registry.h"
#include "processing/import/folder_paths.h"
#include "processing/import/single_file_sources.h"
#include "processing/legacy/decoder_t.h"
#include "processing/legacy/svbrdf_axf.h"
#include "processing/legacy/svbrdf_decoder.h"
#include "processing/metadata/measurement_xml_import.h"

namespace KORVELT::import {

namespace {

using legacy::btfdecode::DecodeWrapper;
using legacy::btfdecode::DecoderT;
using legacy::btfdecode::HalfBlock;
using DfmfDecoder = DecoderT<legacy::btfdecode::dfmf>;
using DpvfDecoder = DecoderT<legacy::btfdecode::pvf>;
using SvbrdfDecoder = legacy::btfdecode::svbrdf;

// Severities for log, passed as plain ints so that the free function writeMaterial can use them
// through its callback too.
constexpr int kInfo = 2, kWarning = 3, kError = 4;

const wchar_t* const kUnsupported = L"Found internal BTF format not supported for import.";

// `none` stands for a missing decoder as well as for one of a type that has no writer here.
enum class Kind { none, dfmf, dpvf, svbrdf };

// dynamic_cast of a null pointer gives null, so a null decoder ends as `none`. The static_casts in
// writeMaterial rely on this result: a new kind needs its test here and its own branch there.
Kind kindOf(const DecodeWrapper* decoder) {
    if (dynamic_cast<const DfmfDecoder*>(decoder) != nullptr) return Kind::dfmf;
    if (dynamic_cast<const DpvfDecoder*>(decoder) != nullptr) return Kind::dpvf;
    if (dynamic_cast<const SvbrdfDecoder*>(decoder) != nullptr) return Kind::svbrdf;
    return Kind::none;
}

// The transform, then the variant of the decorrelation type; the resource enumeration at `path`
// with the sizes and the colour-spec link, or null.
axf::AxFResourceEnumerationNode* writeFactorisedCommon(axf::AxFChunkedDataNode* node, DecodeWrapper& decoder,
                                                       std::uint32_t decorrelationType, const char* path,
                                                       const axf::AxFColorSpecNode* colorSpec) {
    const std::array<float, 9> d = decorrelatingTransform();
    float transform[9];
    std::copy(d.begin(), d.end(), transform);
    node->setDecorrelatingTransform(transform);
    // Type 1 needs no variant, type 3 is marked as SqrtY, and any other type throws before the
    // resource enumeration is created. The message is logged by the handler in
    // importRepresentation.
    if (decorrelationType == 3) {
        axf::BtfVariant variant;
        variant.assign(axf::EBtfVariantBase::SqrtY);
        node->setVariant(variant);
    } else if (decorrelationType != 1) {
        throw std::runtime_error("DecorrelationType not supported in AxF");
    }
    // Created on demand under the material's resources and not under the representation, which
    // reaches the factors through the paths written to its chunk lookup.
    axf::AxFResourceEnumerationNode* chunks =
        axf::AxFResourceNode::getOrCreateResourceEnumeration(node->getMaterialResourcesNode(true), path, true);
    if (chunks == nullptr) return nullptr;
    chunks->setWidthPixel(static_cast<std::int32_t>(decoder.getWidth()));
    chunks->setHeightPixel(static_cast<std::int32_t>(decoder.getHeight()));
    chunks->setWidthMM(decoder.getPhysicalWidth());
    chunks->setHeightMM(decoder.getPhysicalHeight());
    chunks->setColorSpecLink(colorSpec);
    return chunks;
}

// One factor node named by the enumeration's child count: the layout and the two matrices,
// widened from halves. False when the node cannot be made or a matrix does not hold its rows.
bool writeFactorNode(axf::AxFResourceEnumerationNode* chunks, const wchar_t* layout, const HalfBlock& block,
                     bool lightRowsFirst, std::vector<std::string>& paths) {
    // True when the values fill exactly `rows` rows. With 4 components, 12 values hold 3 rows,
    // while 14 also divide to 3 but leave a remainder of 2 and are refused. Testing components
    // first prevents a division by zero, and dividing avoids the overflow that rows * components
    // could have.
    const auto holds = [&block](const std::vector<Imath::half>& values, std::uint64_t rows) {
        return block.components != 0 && values.size() / block.components == rows &&
               values.size() % block.components == 0;
    };
    // Both matrices are checked before the child is created, so a block of the wrong size leaves
    // no half-filled node behind.
    if (!holds(block.a, block.rowsA) || !holds(block.b, block.rowsB)) return false;
    // Children are named "0", "1", "2" and so on in the order of the calls. The names stay unique
    // as long as no child is removed in between.
    auto* factor = chunks->createChild<axf::AxFPcaCompressedDataNode>(std::to_string(chunks->getChildCount()), false);
    if (factor == nullptr) return false;
    factor->writeWStringDataset("Layout", layout);
    // Stores one matrix as rows by components. The halves are widened into a temporary buffer,
    // because the dataset is written as floats.
    const auto write = [&](const char* name, const std::vector<Imath::half>& values, std::uint64_t rows) {
        std::vector<float> widened(values.size());
        legacy::btfdecode::detail::halfToFloat(values.data(), values.size(), widened.data());
        const std::uint64_t extent[2] = {rows, block.components};
        factor->writeFloatDataset(name, widened.data(), 2, extent);
    };
    // The two formats keep their factors in opposite roles. DFMF passes false, so MatrixU is
    // block.a and MatrixSxV is block.b; DPVF passes true and gets them the other way round. Row
    // counts must be swapped together with the values.
    write("MatrixU", lightRowsFirst ? block.b : block.a, lightRowsFirst ? block.rowsB : block.rowsA);
    write("MatrixSxV", lightRowsFirst ? block.a : block.b, lightRowsFirst ? block.rowsA : block.rowsB);
    // Appended only after both matrices are written, so `paths` holds complete nodes in creation
    // order, the order in which the callers add their channel and chunk pairs.
    paths.push_back(factor->getResourcePath());
    return true;
}

// The header's tile synthesis map as the representation's "SynthLUT" texture in the material's
// resources, and the tile counts and sizes.
void writeSynthesisMap(axf::AxFDfmfNode* node, const legacy::MeasurementHeader& header) {
    const utils::Texture<unsigned char>& map = header.synthMap;
    utils::Texture<int> values(map.getWidth(), map.getHeight(), map.getDepth(), map.getChannels());
    // Each byte is widened to an int, because the dataset below is written with the int32 type.
    for (std::uint64_t i = 0; i < map.getValueCount(); ++i) values.data()[i] = map.data()[i];
    if (axf::AxFResourceLookupOperatorNode* lookup = axf::getResourceLookup(node, axf::SynthLUT, true)) {
        // Index 0 in createResourceForLocation below refers to this one-entry list, so the list
        // has to be written first.
        lookup->writeStringArray("ResourceLocations", std::vector<std::string>{"DFMF/SynthLUT"});
        axf::ResourceLocationType kind;
        kind.assign(axf::EResourceLocationTypeBase::Default);
        if (auto* data = lookup->createResourceForLocation<axf::AxFDataNode>(0, true, kind)) {
            const std::uint64_t extent[2] = {map.getWidth(), map.getHeight()};
            data->writeDataset("Data", values.data(), axf::nativeTypeId(axf::NativeType::int32), 4, 2, extent, nullptr);
            data->clearDatasetDataType("Data");
        }
    }
    // Written even when the lookup node could not be made, since the tile layout comes from the
    // header alone.
    node->writeIntValue("NumTilesX", header.numTilesX);
    node->writeIntValue("NumTilesY", header.numTilesY);
    node->writeIntValue("TileWidthPixel", header.tileWidth);
    node->writeIntValue("TileHeightPixel", header.tileHeight);
}

// The position in the decoder's list becomes the entry's index, followed by the two direction
// values, with zeros in the other fields. A decoder that returns null for a list still gets an
// empty table written.
void writeDirectionTables(axf::AxFChunkedDataNode* node, DecodeWrapper& decoder) {
    std::vector<axf::AxFChunkedDataNode::ViewEntry> views;
    if (const legacy::btfdecode::DirectionList* directions = decoder.getViewDirections())
        for (std::size_t i = 0; i < directions->size(); ++i)
            views.push_back({static_cast<std::int32_t>(i), 0.0f, (*directions)[i][0], (*directions)[i][1]});
    node->setViews(views);
    std::vector<axf::AxFChunkedDataNode::LightEntry> lights;
    if (const legacy::btfdecode::DirectionList* directions = decoder.getLightDirections())
        for (std::size_t i = 0; i < directions->size(); ++i)
            lights.push_back({static_cast<std::int32_t>(i), 0, 0.0f, 0.0f, (*directions)[i][0], (*directions)[i][1]});
    node->setLights(lights);
}

// Steps after the header: colour spec, representation, decoder and sampler. False without a
// message where the framework's own line says enough.
bool writeMaterial(axf::AxFMaterialNode* material, axf::AxFRepresentationEnumerationNode* representations,
                   DecodeWrapper& decoder, Kind kind, utils::ProgressListener* progress,
                   const std::function<void(int, const std::wstring&)>& log) {
    legacy::MeasurementHeader& header = *decoder.getMeasurementHeader();
    // A copy, so that the default added below goes into the XML but not into the header held by
    // the decoder.
    utils::CaseInsensitiveWStringMap meta = header.metaEntries;
    // The map ignores case, so an entry spelled "ColorSpace" counts as present and keeps its
    // value; only a file without any such entry is taken as "sRGB,E".
    if (meta.find(L"colorspace") == meta.end()) meta.emplace(L"colorspace", L"sRGB,E");
    std::string xml = header.xmlText;
    legacy::MeasurementHeader::writeXml(xml, meta);
    std::string processingInfo;
    xml::InputColorSpecs specs;
    // Fills `processingInfo` and `specs`, which the steps below depend on: the colour spec is
    // looked up in `specs`, and the representation is linked to `processingInfo` at the end.
    if (!xml::importMeasurementXml(xml, material->getFile(), material->getName(), processingInfo, &specs, true,
                                   nullptr, false))
        return false;

    axf::resource::ColorSpecPtr colorSpec;
    if (kind == Kind::svbrdf) {
        // `specs` is keyed by channel count. An SVBRDF is stored in the colour space of its
        // measurement, so it needs an entry for its own number of channels and has no default to
        // fall back on.
        const auto found = specs.find(static_cast<std::size_t>(static_cast<SvbrdfDecoder&>(decoder).channels));
        if (found == specs.end() || !found->second) throw std::runtime_error("No suitable input color space found in XML");
        colorSpec = found->second;
    } else {
        const axf::resource::ColorSpecPtr& srgb = axf::resource::ColorSpec::sRgbE();
        const auto found = specs.find(srgb->getNumChannels());
        // Factorised data is always tagged as sRGB,E, in line with decorrelatingTransform, which
        // is built from the same colour space. An equal spec from the XML is reused; a different
        // or absent one leads to the warning and a spec adapted to the material, or plain sRGB,E
        // if adapting gives none.
        if (found != specs.end() && found->second && found->second->isEqual(*srgb)) {
            colorSpec = found->second;
        } else {
            log(kWarning, L"Output color space (sRGB,E) is different from color space specified in XML");
            colorSpec = srgb->adaptToMaterial(material, false);
            if (!colorSpec) colorSpec = srgb;
        }
    }
    // Written before the representation is created, because all three writers below take this node
    // as an argument.
    axf::AxFColorSpecNode* colorSpecNode = colorSpec->writeToFile(material->getFile(), axf::AxFVersion(1, 0, 0));
    if (colorSpecNode == nullptr) throw std::runtime_error("Failure writing color spec node to AxF");

    // The caller has just emptied the enumeration, so this normally comes out as "0".
    const std::string name = std::to_string(representations->getChildCount());
    axf::AxFRepresentationNode* node = nullptr;
    if (kind == Kind::dfmf) {
        auto* dfmf = representations->createChild<axf::AxFDfmfNode>(name, false);
        if (dfmf == nullptr) return false;
        dfmf->setVersion(axf::AxFVersion(1, 0, 0), true, true);
        if (!writeDfmfRepresentation(dfmf, static_cast<DfmfDecoder&>(decoder), colorSpecNode)) return false;
        log(kInfo, L"Import of DFMF BTF successful");
        node = dfmf;
    } else if (kind == Kind::dpvf) {
        auto* dpvf = representations->createChild<axf::AxFDpvfNode>(name, false);
        if (dpvf == nullptr) return false;
        dpvf->setVersion(axf::AxFVersion(1, 0, 0), true, true);
        if (!writeDpvfRepresentation(dpvf, static_cast<DpvfDecoder&>(decoder), colorSpecNode)) return false;
        log(kInfo, L"Import of PVF BTF successful");
        node = dpvf;
    } else {
        auto* svbrdf = representations->createChild<axf::AxFSvbrdfNode>(name, false);
        if (svbrdf == nullptr) return false;
        // The legacy writer takes the whole decoder, so none of the factor or chunk code in this
        // file is used for an SVBRDF.
        legacy::writeBtfToAxF(static_cast<SvbrdfDecoder&>(decoder), svbrdf, colorSpecNode, true);
        log(kInfo, L"Import of SVBRDF successful");
        node = svbrdf;
    }
    node->writeLink("ProcessingInfo", processingInfo);
    // The factorised nodes are chunked data nodes and get the tables. A node of another class
    // makes the cast return null and is left without them.
    if (auto* chunked = dynamic_cast<axf::AxFChunkedDataNode*>(node)) writeDirectionTables(chunked, decoder);

    // This must stay behind all the writes above, because the decoder is built from the finished
    // node. The decoder itself is dropped at the end of the if statement; only what the sampler
    // stores under the node remains.
    axf::ImageOrigin origin;
    origin.assign(axf::EImageOriginBase::BOTTOM_LEFT);
    // The sampler's set-up stores its tables under the node; a representation without decoder or
    // sampler is imported all the same.
    if (const auto cpu = decode::createCPUDecoder(node, axf::resource::ColorSpec::sRgbE(), origin, progress))
        (void)decode::createSampler(node, *cpu, nullptr);
    log(kInfo, L"Import finished.");
    return true;
}

}  // namespace

// Multiplies the fixed matrix m by the nine sRGB,E to XYZ values and returns the product as nine
// floats, three for each row of m. The first row of m is all ones, so d[0] = x[0] + x[3] + x[6].
std::array<float, 9> decorrelatingTransform() {
    const float m[3][3] = {{1.0f, 1.0f, 1.0f}, {0.0f, -0.39465f, 2.03211f}, {1.13983f, -0.5806f, 0.0f}};
    const float* x = axf::resource::sRgbEqualEnergyColorSpace().toXYZ.data();
    std::array<float, 9> d{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = 0.0f;
            // The index 3 * k + j steps through x in threes. For i = 1 and j = 0 the sum is
            // -0.39465 * x[3] + 2.03211 * x[6], as m[1][0] is 0.
            for (int k = 0; k < 3; ++k) sum += m[i][k] * x[3 * k + j];
            d[static_cast<std::size_t>(3 * i + j)] = sum;
        }
    return d;
}

// Writes the Y, U and V blocks as channels 0, 1 and 2 with a single chunk each, so the pairs are
// (0, 0), (1, 0) and (2, 0). The first block that cannot be written ends the import with false.
bool writeDfmfRepresentation(axf::AxFDfmfNode* node, DfmfDecoder& decoder, const axf::AxFColorSpecNode* colorSpec) {
    const legacy::btfdecode::dfmf& payload = decoder.payload;
    axf::AxFResourceEnumerationNode* chunks =
        writeFactorisedCommon(node, decoder, payload.colourModel, "DFMF/Chunks", colorSpec);
    if (chunks == nullptr) return false;
    std::vector<std::string> paths;
    std::vector<axf::ChannelChunkPair> pairs;
    const HalfBlock* blocks[3] = {&payload.yBlock, &payload.uBlock, &payload.vBlock};
    for (std::int32_t channel = 0; channel < 3; ++channel) {
        if (!writeFactorNode(chunks, L"lv xy", *blocks[channel], false, paths)) return false;
        pairs.push_back({channel, 0});
    }
    // Entry i of `pairs` describes entry i of `paths`, which is why the loop adds to both for each
    // block.
    if (axf::AxFChunkLookupOperatorNode* lookup = axf::getChunkedDataNode(node, true))
        lookup->writeChannelChunkPairs(paths, pairs);
    const legacy::MeasurementHeader& header = *decoder.getMeasurementHeader();
    // The synthesis map is optional: without one, the tile counts and sizes are not written
    // either.
    if (!header.synthMap.isEmpty()) writeSynthesisMap(node, header);
    return true;
}

// Writes one factor node for each channel of each chunk. In contrast to DFMF there can be many
// chunks, and the light rows go into MatrixU.
bool writeDpvfRepresentation(axf::AxFDpvfNode* node, DpvfDecoder& decoder, const axf::AxFColorSpecNode* colorSpec) {
    const legacy::btfdecode::pvf& payload = decoder.payload;
    axf::AxFResourceEnumerationNode* chunks =
        writeFactorisedCommon(node, decoder, payload.colourModel, "DPVF/Chunks", colorSpec);
    if (chunks == nullptr) return false;
    std::vector<std::string> paths;
    std::vector<axf::ChannelChunkPair> pairs;
    // Every band holds one record per chunk; a band that is short ends the chunks.
    std::size_t chunkCount = payload.bands[0].size();
    // Bands with 4, 4 and 3 records give 3 chunks, so each chunk written has all three channels.
    // If a band is empty, no chunk is written and the lookup gets empty lists.
    for (const auto& band : payload.bands) chunkCount = std::min(chunkCount, band.size());
    // Chunks run in the outer loop and channels in the inner one. In an enumeration that starts
    // empty, the node for a channel is 3 * c + channel: chunk 2 of channel 1 is named "7".
    for (std::size_t c = 0; c < chunkCount; ++c)
        for (std::int32_t channel = 0; channel < 3; ++channel) {
            if (!writeFactorNode(chunks, L"l xy", payload.bands[static_cast<std::size_t>(channel)][c], true, paths))
                return false;
            pairs.push_back({channel, static_cast<std::int32_t>(c)});
        }
    if (axf::AxFChunkLookupOperatorNode* lookup = axf::getChunkedDataNode(node, true))
        lookup->writeChannelChunkPairs(paths, pairs);
    return true;
}

// The filter and the untyped pointer are not used; the path, the logger and the item count go to
// the helper shared by importers that read one file.
std::vector<std::shared_ptr<MaterialSource>> BTFImporter::getMaterialSources(const std::wstring& path,
                                                                             MaterialSourceFilter*, void*,
                                                                             std::size_t* itemCount) {
    return singleFileSources<BTFMaterialSource>(path, logger(), itemCount);
}

BTFMaterialSource::BTFMaterialSource(std::wstring name, std::wstring path_)
    : MaterialSource(std::move(name)), path(std::move(path_)) {}

// Opens the file at once and returns null if that fails or the format has no writer, so an
// importer handed out here already holds a usable decoder.
std::shared_ptr<MaterialImporter> BTFMaterialSource::createImporter(MaterialSourceFilter*) {
    auto importer = std::make_shared<BTFMaterialImporter>(getName());
    if (!importer->prepare(path)) return nullptr;
    return importer;
}

BTFMaterialImporter::BTFMaterialImporter(const std::wstring& materialName) : MaterialImporter(materialName) {}

BTFMaterialImporter::~BTFMaterialImporter() = default;

bool BTFMaterialImporter::prepare(const std::wstring& newPath) {
    // Stored before any check, so that the messages here and in importRepresentation can name the
    // file.
    path = newPath;
    std::error_code error;
    // This overload reports trouble through `error` instead of throwing, and a path that cannot be
    // examined counts as missing. The function then returns without a log line.
    if (!std::filesystem::exists(nativePath(path), error)) return false;
    // The handle owns the opened interface and releases it through the library's own deleter. The
    // decoder belongs to it, so it must stay alive until the import is done.
    btf = Handle(legacy::btfdecode::BtfInterfaceSimple::open(path, 0, nullptr),
                 legacy::btfdecode::BtfInterfaceSimple::Deleter());
    if (btf == nullptr || btf->decoder == nullptr) {
        log(kError, L"Loading the BTF file failed: " + path);
        return false;
    }
    // Testing the kind already here means that an unsupported file is refused before any material
    // is touched.
    if (kindOf(btf->decoder.get()) == Kind::none) {
        log(kError, kUnsupported);
        return false;
    }
    return true;
}

// Leaves the document entry as it is and still returns true, so missing metadata counts as a
// warning and not as a failed import.
bool BTFMaterialImporter::fillMetaData(axf::AxFDocEntry*, MetaDataImportCallback&) {
    log(kWarning, L"Migration of *.btf metadata into Orvane AxF metadata definition not implemented yet");
    return true;
}

bool BTFMaterialImporter::importRepresentation(axf::AxFMaterialNode* material, MaterialSourceFilter*,
                                               utils::ProgressListener* progress) {
    // An importer can also be constructed directly, without prepare; in that case the path in the
    // message is still empty.
    if (btf == nullptr || btf->decoder == nullptr) {
        log(kError, L"BTF importer has not been prepared: " + path);
        return false;
    }
    const Kind kind = kindOf(btf->decoder.get());
    if (kind == Kind::none) {
        log(kError, kUnsupported);
        return false;
    }
    log(kInfo, L"Loaded BTF file " + path);
    // A null material takes the same way out as a failed node creation: `representations` is null
    // and the error below is logged.
    axf::AxFRepresentationEnumerationNode* representations =
        material != nullptr ? material->getRepresentationsNode(true) : nullptr;
    if (representations == nullptr) {
        log(kError, L"AxF internal error: RepresentationEnumeration node creation failed!");
        return false;
    }
    // A new import replaces the old one, and the material's resources are removed along with the
    // representations that used them. This comes after all the checks, so a refused file leaves
    // the material's content in place.
    if (representations->getChildCount() > 0) {
        representations->removeChildren();
        if (axf::AxFResourceCollectionNode* resources = material->getResourcesNode(true)) resources->removeChildren();
    }
    try {
        // The lambda gives the free function access to the importer's own log.
        return writeMaterial(material, representations, *btf->decoder, kind, progress,
                             [this](int severity, const std::wstring& text) { log(severity, text); });
    } catch (const std::runtime_error& e) {
        // Reached, for example, by the throws for an unsupported decorrelation type or a missing
        // colour space. The text of the exception is converted from UTF-8 because the log takes
        // wide strings.
        log(kError, L"Caught exception '" + ov::from_utf8(e.what()) + L"' during BTF import");
    } catch (...) {
        // Anything not derived from std::runtime_error ends here, such as std::bad_alloc, and is
        // logged without its text. Both handlers go on to the return of false below.
        log(kError, L"Caught unknown exception during BTF conversion");
    }
    return false;
}

}  // namespace KORVELT::import
