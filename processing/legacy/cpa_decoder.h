// The decoder of a legacy car-paint chunk file ("CPAC"): reads the file and its XML header,
// prepares the flakes and edit parameters, evaluates the car paint on the CPU and hands a
// renderer its uniforms and textures.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <vector>

#include "processing/carpaint/legacy_carpaint_base.h"
#include "processing/carpaint/legacy_carpaint_data.h"
#include "processing/legacy/measurement_header.h"
#include "processing/utils/texture_struct.h"

namespace axf {
class AxFCarpaintNode;
class AxFFile;
}  // namespace axf
namespace KORVELT::utils {
class ProgressListener;
}

namespace KORVELT::legacy::btfdecode {

class cpa : public carpaint::CarPaintBase {
public:
    using Vector2f = std::array<float, 2>;
    using Vector3f = std::array<float, 3>;

    cpa() = default;
    cpa(const cpa&) = delete;
    cpa& operator=(const cpa&) = delete;
    ~cpa() override;

    // The path is not used. Reader and header errors propagate; the decoder is then partly
    // filled. Only the lowest bit of `brdfOnly` counts.
    void read(std::istream& in, const std::wstring& path, int brdfOnly, utils::ProgressListener* listener,
              bool flakeHeaderOnly);
    void prepare(utils::ProgressListener* listener);

    // `rgb` receives one value per colour channel of the BRDF; `alpha`, when given, 1.
    void evaluate(float* rgb, float* alpha, const Vector3f& view, const Vector3f& light, const Vector2f& uv) const;
    // Mode 1: stereographic positions; mode 2: (theta, phi) in radians; others give black.
    void evaluateEncoded(float* rgb, float* alpha, const Vector2f& view, const Vector2f& light, const Vector2f& uv,
                         bool halfComponents, int coordinateMode) const;

    // std::runtime_error "Not implemented yet" for an unknown render mode, before any write.
    void setUniforms(ShaderParameterMap& uniforms, int renderMode) const;

    // 4; for RENDER_IOS (3) 1 when the flakes BTF is empty.
    int getTextureCount(int renderMode) const;
    // Index 0 "BRDFcolors", 1 "BTFpatches", 2 "BTFsynth", 3 "BTFLightIndicesAndWeights"; render
    // modes 2 and 3 give 8-bit textures, the others half floats; mode 0 adds "Sampler".
    void getTexture(int index, int renderMode, utils::TextureStruct& texture, ShaderParameterMap& uniforms) const;

    // Mode 1: "#define NO_FLAKES" when the synthesised flake tile is less than 2 patches wide,
    // the preamble, the car-paint block; modes 0 and 2 throw; other modes give the empty text.
    std::string getFragmentShaderSource(int renderMode) const;

    // (t1 p1) columns by (t2 p2) rows of the coated lobes, row by row into `table`.
    void tabulateBrdf(float* table, int t1, int p1, int t2, int p2, bool halfVector) const;

    // Stores `data` with its XML header's measurement description as the only representation
    // ("com.orvane.Carpaint") of the material `materialName` (else the header's name, else
    // "UnnamedMaterial"); std::runtime_error on failure, leaving what was written. `listener`
    // may be null.
    static axf::AxFCarpaintNode* writeToAxF(axf::AxFFile& file, const carpaint::CarPaintData& data,
                                            const std::string& materialName, bool overwrite,
                                            utils::ProgressListener* listener);

    MeasurementHeader header;
    carpaint::CarPaintData data;
};

using carpaint::colorByte;
using carpaint::patchByte;
using carpaint::rotateHue;

}  // namespace KORVELT::legacy::btfdecode
