/*
 * Builds an opacity map from the input, unpremultiplies a copy of the diffuse image where that is
 * wanted, then writes the images and last the AxF file. The constructor only stores settings;
 * execInternal does the work in one pass. A single pixel below full opacity decides whether the
 * map is used at all, for the diffuse image as well as for the AxF file.
 */
#include "processing/svbrdffitting/image_dump_step.h"

#include <filesystem>
#include <utility>

#include "processing/svbrdffitting/svbrdf_input_data.h"
#include "processing/utils/console_output.h"
#include "processing/utils/exr_texture.h"
#include "processing/utils/progress.h"
#include "processing/utils/text_conversion.h"

namespace KORVELT::fitting::svbrdffitting {


template <typename T>
ImageDumpStep<T>::ImageDumpStep(std::wstring prefix, const KORVELT::brdf::BrdfModelInfo& modelInfo,
                                std::array<double, 2> sizeMM, bool unpremultiplyDiffuse, bool clampAlpha,
                                bool uniformFit, boost::shared_ptr<const axf::resource::ColorSpec> colorSpec)
    : prefix(std::move(prefix)),
      modelInfo(modelInfo),
      sizeMM(sizeMM),
      unpremultiplyDiffuse(unpremultiplyDiffuse),
      clampAlpha(clampAlpha),
      uniformFit(uniformFit),
      colorSpec(std::move(colorSpec)) {}

template <typename T>
void ImageDumpStep<T>::execInternal(InputData& input, FittingData& data, KORVELT::utils::ProgressListener* listener) {
    const KORVELT::utils::Progress progress(listener);
    progress.setProgress(0.0);

    const std::uint64_t width = input.getWidth();
    const std::uint64_t height = input.getHeight();
    KORVELT::utils::Texture<float> alpha(width, height, 1, 1);
    bool transparent = false;
    for (std::uint64_t y = 0; y < height; ++y) {
        for (std::uint64_t x = 0; x < width; ++x) {
            float a = input.getAlpha(x, y);
            // Clamping comes before the test, so transparency is judged on the stored value.
            // Unclamped values above 1 are kept and count as opaque.
            if (clampAlpha) a = clampOpacity(a);
            alpha.at(x, y, 0, 0) = a;
            if (a < 1.0f) transparent = true;
        }
    }

    // Names are wide text from the start: the prefix may hold any character, and only the
    // iteration number goes through the formatter.
    const std::string iteration = (KORVELT::utils::ClassicFormat("%02d") % data.iteration).str();
    // The digits are ASCII, so widening them one by one loses nothing.
    const std::wstring base = prefix + L"iter" + std::wstring(iteration.begin(), iteration.end());

    // Declared out here because diffuse may point to it until the images are written. If
    // unpremultiplying fails, the original diffuse image is written.
    KORVELT::utils::Texture<float> unpremultiplied;
    const KORVELT::utils::Texture<float>* diffuse = data.diffuse.get();
    if (diffuse != nullptr && transparent && unpremultiplyDiffuse &&
        unpremultiplyAlpha(diffuse, &alpha, &unpremultiplied, nullptr, false))
        diffuse = &unpremultiplied;

    const std::pair<const KORVELT::utils::Texture<float>*, const wchar_t*> images[] = {
        {data.error.get(), L"_error.exr"},     {data.normal.get(), L"_normal.exr"},
        {data.anisorot.get(), L"_anisorot.exr"}, {diffuse, L"_diffuse.exr"},
        {data.specular.get(), L"_specular.exr"}, {data.lobe.get(), L"_lobe.exr"},
        {data.fresnel.get(), L"_fresnel.exr"}, {data.ccNormal.get(), L"_ccn.exr"},
        {data.ccIor.get(), L"_ccior.exr"},     {data.sheen.get(), L"_sheen.exr"},
        {data.sheenLobe.get(), L"_sheen_lobe.exr"}, {data.bounds.get(), L"_bounds.exr"},
        {data.stats.get(), L"_stats.exr"},
    };
    const KORVELT::utils::ExrHeaderAttributes header;
    for (std::size_t k = 0; k < std::size(images); ++k) {
        // Thirteen images, the AxF stage and the end make fifteen steps; a new table entry also
        // changes the 15 and the 14 below.
        progress.setProgress(static_cast<double>(k + 1) / 15.0);
        if (images[k].first != nullptr && !images[k].first->isEmpty())
            KORVELT::utils::writeTextureOpenEXR(base + images[k].second, *images[k].first, header, true);
    }

    progress.setProgress(14.0 / 15.0);
    // Paths are UTF-8 on this platform; a path is never built from wide text.
    const std::filesystem::path named(KORVELT::utils::encodeString(base + L".axf", KORVELT::utils::TextEncoding::Utf8));
    // With prefix "out/" and iteration 7 the images start with out/iter07 and the AxF file is
    // out/axf/iter07.axf, its material name keeping the extension.
    const std::filesystem::path folder = named.parent_path() / "axf";
    std::filesystem::create_directories(folder);
    const std::string materialName = named.filename().string();
    // The data goes in with its original diffuse texture, not the unpremultiplied copy; the flag
    // and the opacity map are passed beside it.
    writeFittingDataToAxF(data, (folder / named.filename()).string(), materialName, sizeMM, &modelInfo,
                          transparent ? &alpha : nullptr, uniformFit ? input.getMask() : nullptr,
                          transparent && unpremultiplyDiffuse, colorSpec);
    progress.setProgress(1.0);
}

// The member definitions are in this source file, so another T needs its own instantiation here.
template class ImageDumpStep<float>;

}  // namespace KORVELT::fitting::svbrdffitting
