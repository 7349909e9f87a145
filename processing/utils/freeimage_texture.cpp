/*
 * Loads pictures into float textures and saves float or byte arrays as pictures through FreeImage.
 * A load opens the file as a stream, identifies the format, checks the declared size against the
 * file length, decodes, and turns the bitmap into rows of floats. A save picks the format from the
 * file name, chooses a pixel type, fills a new bitmap row by row and hands it to FreeImage. Both
 * directions first start the library through one process-wide once flag. Bitmaps and files belong
 * to small owner structs, so early returns and exceptions release them.
 */
#include "processing/utils/freeimage_texture.h"

#include <FreeImage.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "libs/base/regular_file.h"
#include "libs/base/string_conversion.h"

namespace KORVELT::utils {

namespace {

// Runs the start-up once per process even when several threads load or save at the same time;
// later callers wait until the first has finished. The shutdown is registered with atexit, so the
// library stays up until normal process exit.
void initializeFreeImage() {
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_Initialise(FALSE);
        std::atexit([] { FreeImage_DeInitialise(); });
    });
}

// Unloads the bitmap on every path out.
struct Bitmap {
    FIBITMAP* dib = nullptr;
    explicit Bitmap(FIBITMAP* d) : dib(d) {}
    ~Bitmap() {
        if (dib != nullptr) FreeImage_Unload(dib);
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
};

float unit8(unsigned value) { return static_cast<float>(value / 255.0); }
float unit16(unsigned value) { return static_cast<float>(value / 65535.0); }

// The EXIF resolution as dots per metre; false for a tag that is missing, of another type or
// whose value is no count (a zero denominator or a value out of range in a damaged file).
bool exifDotsPerMeter(FIBITMAP* dib, const char* key, std::uint32_t& out) {
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, key, &tag) || tag == nullptr) return false;
    if (FreeImage_GetTagType(tag) != FIDT_RATIONAL || FreeImage_GetTagCount(tag) < 1) return false;
    const auto* words = static_cast<const std::uint32_t*>(FreeImage_GetTagValue(tag));
    if (words == nullptr) return false;
    const double numerator = static_cast<std::int32_t>(words[0]);
    const double denominator = static_cast<std::int32_t>(words[1]);
    // Treats the fraction as dots per inch and rounds to the nearest whole number: 72/1 gives 72 *
    // 39.37 + 0.5 = 2835.1, hence 2835.
    const double value = std::trunc(numerator / denominator * 39.37007874015748 + 0.5);
    // Written so that NaN fails as well: 0/0 is refused, and so is the infinity of 72/0. On
    // refusal out keeps its old value, which lets loadInto fall back on the resolution it stored
    // there before.
    if (!(value >= 0.0 && value <= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

// Both axes must carry a rational tag before either is used, so a picture with XResolution alone
// keeps both values FreeImage reports.
bool hasExifResolution(FIBITMAP* dib) {
    FITAG* x = nullptr;
    FITAG* y = nullptr;
    return FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "XResolution", &x) && x != nullptr &&
           FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "YResolution", &y) && y != nullptr &&
           FreeImage_GetTagType(x) == FIDT_RATIONAL && FreeImage_GetTagType(y) == FIDT_RATIONAL;
}

// Returns false for a pixel layout it does not handle, and decides that before the texture is
// resized. Grey, colour and the deeper pixel types each have their own loop.
bool convertBitmap(FIBITMAP* dib, Texture<float>& texture, bool ignoreAlpha) {
    const unsigned width = FreeImage_GetWidth(dib);
    const unsigned height = FreeImage_GetHeight(dib);
    const unsigned bpp = FreeImage_GetBPP(dib);
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    // FreeImage keeps rows bottom-up: texture row i is scan line height - 1 - i.
    auto scanLine = [&](unsigned row) { return FreeImage_GetScanLine(dib, static_cast<int>(height - 1 - row)); };
    auto size = [&](unsigned channels) { texture.resize(ov::ImageDimensions(width, height, 1, channels)); };

    if (type == FIT_BITMAP) {
        const FREE_IMAGE_COLOR_TYPE colorType = FreeImage_GetColorType(dib);
        const bool grey = colorType == FIC_MINISWHITE || colorType == FIC_MINISBLACK;
        // Where 0 means white, the XOR with 255 inverts the byte: a stored 0 becomes 255 and reads
        // as 1.0, a stored 255 becomes 0. With mask 0 the byte passes unchanged.
        const unsigned mask = colorType == FIC_MINISWHITE ? 255u : 0u;
        // Grey with 4 bits per pixel is not taken here; it goes through its palette below and ends
        // up with three channels.
        if (grey && (bpp == 1 || bpp == 8)) {
            size(1);
            std::vector<BYTE> line(width);
            for (unsigned i = 0; i < height; ++i) {
                BYTE* source = scanLine(i);
                if (bpp == 1)
                    FreeImage_ConvertLine1To8(line.data(), source, static_cast<int>(width));
                else
                    std::memcpy(line.data(), source, width);
                float* out = texture.data() + static_cast<std::size_t>(i) * width;
                for (unsigned x = 0; x < width; ++x) out[x] = unit8(line[x] ^ mask);
            }
            return true;
        }
        // Indexed pixels mean nothing without their palette, so a null palette at 1, 4 or 8 bits
        // is refused next; 16, 24 and 32 bits hold the colour directly.
        RGBQUAD* palette = (bpp == 1 || bpp == 4 || bpp == 8) ? FreeImage_GetPalette(dib) : nullptr;
        if (palette == nullptr && bpp != 16 && bpp != 24 && bpp != 32) return false;
        const unsigned channels = (!ignoreAlpha && bpp == 32) ? 4 : 3;
        // 16-bit pixels pack the colour as 5-5-5 or 5-6-5 bits. An exact match of the three masks
        // picks the first, and the remaining 16-bit bitmaps are read as 5-6-5.
        const bool is555 = bpp == 16 && FreeImage_GetRedMask(dib) == 0x7C00 && FreeImage_GetGreenMask(dib) == 0x3E0 &&
                           FreeImage_GetBlueMask(dib) == 0x1F;
        size(channels);
        std::vector<BYTE> line(static_cast<std::size_t>(width) * 3);
        for (unsigned i = 0; i < height; ++i) {
            BYTE* source = scanLine(i);
            // 24- and 32-bit rows are read in place; lower depths are first expanded into the
            // scratch line. The stride follows the row being read, not the texture: with
            // ignoreAlpha a 32-bit source advances 4 bytes while 3 floats are written.
            const BYTE* pixels = source;
            unsigned stride = bpp == 32 ? 4 : 3;
            if (bpp < 24) {
                const int w = static_cast<int>(width);
                if (bpp == 1) FreeImage_ConvertLine1To24(line.data(), source, w, palette);
                else if (bpp == 4) FreeImage_ConvertLine4To24(line.data(), source, w, palette);
                else if (bpp == 8) FreeImage_ConvertLine8To24(line.data(), source, w, palette);
                else if (is555) FreeImage_ConvertLine16To24_555(line.data(), source, w);
                else FreeImage_ConvertLine16To24_565(line.data(), source, w);
                pixels = line.data();
                stride = 3;
            }
            float* out = texture.data() + static_cast<std::size_t>(i) * width * channels;
            for (unsigned x = 0; x < width; ++x) {
                const BYTE* p = pixels + static_cast<std::size_t>(x) * stride;
                out[x * channels + 0] = unit8(p[FI_RGBA_RED]);
                out[x * channels + 1] = unit8(p[FI_RGBA_GREEN]);
                out[x * channels + 2] = unit8(p[FI_RGBA_BLUE]);
                if (channels == 4) out[x * channels + 3] = unit8(p[FI_RGBA_ALPHA]);
            }
        }
        return true;
    }

    unsigned channels = 0;
    bool sixteen = false;
    switch (type) {
        case FIT_UINT16: channels = 1, sixteen = true; break;
        case FIT_RGB16: channels = 3, sixteen = true; break;
        case FIT_RGBA16: channels = 4, sixteen = true; break;
        case FIT_FLOAT: channels = 1; break;
        case FIT_RGBF: channels = 3; break;
        case FIT_RGBAF: channels = 4; break;
        default: return false;
    }
    size(channels);
    const std::size_t values = static_cast<std::size_t>(width) * channels;
    // Rows are copied one at a time because FreeImage pads scan lines to a multiple of four bytes:
    // three FIT_UINT16 pixels fill 6 bytes of an 8-byte line, while texture rows follow each other
    // without gaps.
    for (unsigned i = 0; i < height; ++i) {
        const BYTE* source = scanLine(i);
        float* out = texture.data() + static_cast<std::size_t>(i) * values;
        if (sixteen) {
            const auto* words = reinterpret_cast<const std::uint16_t*>(source);
            for (std::size_t k = 0; k < values; ++k) out[k] = unit16(words[k]);
        } else {
            // Float pixels are not scaled, so values above 1 survive.
            std::memcpy(out, source, values * sizeof(float));
        }
    }
    return true;
}

// FreeImage reads through our own stream: its file-name functions open with fopen, which waits
// for ever on a FIFO without a writer.
struct OpenFile {
    std::FILE* file = nullptr;
    explicit OpenFile(const std::string& path) {
        const int fd = ov::openRegularFile(path.c_str());
        // Once fdopen succeeds the stream owns the descriptor and fclose closes both; if it fails,
        // the descriptor is still ours and is closed here. Either failure leaves file null, which
        // is what loadInto tests.
        if (fd >= 0 && (file = ::fdopen(fd, "rb")) == nullptr) ::close(fd);
    }
    ~OpenFile() {
        if (file != nullptr) std::fclose(file);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

// The handle given to FreeImage must be the std::FILE* itself, since the callbacks cast it back.
// Their results need no translation: fread counts whole items and fseek returns 0 on success, as
// FreeImage expects.
FreeImageIO fileCallbacks() {
    FreeImageIO io{};
    io.read_proc = [](void* buffer, unsigned size, unsigned count, fi_handle handle) -> unsigned {
        return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<std::FILE*>(handle)));
    };
    io.write_proc = nullptr;
    io.seek_proc = [](fi_handle handle, long offset, int origin) -> int {
        return std::fseek(static_cast<std::FILE*>(handle), offset, origin);
    };
    io.tell_proc = [](fi_handle handle) -> long { return std::ftell(static_cast<std::FILE*>(handle)); };
    return io;
}

// The float texture of a picture (at most four channels) may take this many bytes per byte of
// its file. Real pictures stay far below it; it keeps a header of a few bytes from asking for
// gigabytes, which FreeImage and then the texture would allocate from the declared size alone.
constexpr std::uint64_t kLargestTextureBytesPerFileByte = std::uint64_t(1) << 16;

// False when the header, where the format can be read without its pixels, declares more than
// the file can hold; true when it fits or the format cannot tell before loading.
bool declaredSizeFits(FREE_IMAGE_FORMAT fif, FreeImageIO& io, std::FILE* file) {
    if (!FreeImage_FIFSupportsNoPixels(fif)) return true;
    if (std::fseek(file, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
    const Bitmap header(FreeImage_LoadFromHandle(fif, &io, file, FIF_LOAD_NOPIXELS));
    if (std::fseek(file, 0, SEEK_SET) != 0) return false;
    if (header.dib == nullptr) return true;  // the full load reports its own failure
    const std::uint64_t pixels = std::uint64_t(FreeImage_GetWidth(header.dib)) * FreeImage_GetHeight(header.dib);
    // The added 1024 bytes leave room for very small files. A file of 1024 bytes may have (1024 +
    // 1024) * 65536 = 134217728 bytes of texture, which at 16 bytes per pixel for four floats
    // allows 8388608 pixels, for example 4096 by 2048.
    const std::uint64_t limit = (static_cast<std::uint64_t>(size) + 1024) * kLargestTextureBytesPerFileByte;
    return pixels <= limit / (4 * sizeof(float));
}

// The order matters: the size check has to come before the full decode, because that is where the
// memory would be taken, and the stream is rewound before each reader that starts at the first
// byte.
bool loadInto(const std::string& path, Texture<float>& texture, bool ignoreAlpha, std::uint32_t* dotsPerMeter) {
    const OpenFile source(path);
    if (source.file == nullptr) return false;
    FreeImageIO io = fileCallbacks();
    // The signature decides first; the file name is asked only when the content is not recognised.
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromHandle(&io, source.file, 0);
    if (fif == FIF_UNKNOWN) fif = FreeImage_GetFIFFromFilename(path.c_str());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif)) return false;
    if (std::fseek(source.file, 0, SEEK_SET) != 0) return false;
    if (!declaredSizeFits(fif, io, source.file)) return false;
    Bitmap bitmap(FreeImage_LoadFromHandle(fif, &io, source.file, 0));
    if (bitmap.dib == nullptr) return false;
    if (!convertBitmap(bitmap.dib, texture, ignoreAlpha)) {
        texture = Texture<float>();
        return false;
    }
    if (dotsPerMeter != nullptr) {
        // Read before the bitmap goes: its metadata goes with it.
        dotsPerMeter[0] = FreeImage_GetDotsPerMeterX(bitmap.dib);
        dotsPerMeter[1] = FreeImage_GetDotsPerMeterY(bitmap.dib);
        if (hasExifResolution(bitmap.dib)) {
            // The values FreeImage reported remain for an axis whose tag holds no usable number.
            exifDotsPerMeter(bitmap.dib, "XResolution", dotsPerMeter[0]);
            exifDotsPerMeter(bitmap.dib, "YResolution", dotsPerMeter[1]);
        }
    }
    return true;
}

// Each option counts only for its own format: ASCII for the PNM types, no compression for TIFF.
// JPEG gets its high quality setting in every save, and a format not named here gets 0, the
// library's default.
int saveFlags(FREE_IMAGE_FORMAT fif, bool pnmAscii, bool tiffUncompressed) {
    int flags = 0;
    if (pnmAscii && (fif == FIF_PBM || fif == FIF_PBMRAW || fif == FIF_PGM || fif == FIF_PGMRAW || fif == FIF_PPM ||
                     fif == FIF_PPMRAW))
        flags |= PNM_SAVE_ASCII;
    if (tiffUncompressed && fif == FIF_TIFF) flags |= TIFF_NONE;
    if (fif == FIF_JPEG) flags |= JPEG_QUALITYSUPERB;
    // Without the flag FreeImage stores float pixels of OpenEXR as half floats.
    if (fif == FIF_EXR) flags |= EXR_FLOAT;
    return flags;
}

// Throws where the other refusals return false, and the savers call it after the format checks:
// two channels give false for an unknown format but an exception for PNG.
void checkChannels(std::uint64_t channels) {
    if (channels != 1 && channels != 3 && channels != 4)
        throw std::runtime_error("unsupported channel count for FreeImage");
}

// Texture channel k of output channel c when the output has three channels and the texture not.
std::uint64_t sourceChannel(std::uint64_t c, std::uint64_t outChannels, std::uint64_t channels) {
    // One channel is repeated into R, G and B; four channels into three keep R, G and B and drop
    // alpha.
    if (outChannels == channels) return c;
    return channels == 1 ? 0 : c;
}

}  // namespace

bool loadTextureFreeImage(const std::wstring& path, ov::ImageBase& image, bool ignoreAlpha,
                          std::uint32_t* dotsPerMeter) {
    initializeFreeImage();
    ImageSlot slot;
    Texture<float>* texture = getOrCreateTexture<float>(slot);
    // Collected here first, so that the caller's array keeps its values when the load fails.
    std::uint32_t resolution[2] = {0, 0};
    const bool loaded = loadInto(ov::to_utf8(path), *texture, ignoreAlpha, dotsPerMeter != nullptr ? resolution : nullptr);
    if (loaded && dotsPerMeter != nullptr) {
        dotsPerMeter[0] = resolution[0];
        dotsPerMeter[1] = resolution[1];
    }
    // The caller's image takes what the slot holds, an empty texture after a failure.
    if (auto* floats = dynamic_cast<ov::Image<float>*>(&image))
        floats->swap(*texture);
    else
        return false;
    return loaded;
}

// The file is written by the last call alone, so a refusal because of format, channel count, pixel
// type or dimensions leaves an existing file untouched.
bool saveBufferFreeImage(const std::wstring& path, const float* values, std::uint64_t width, std::uint64_t height,
                         std::uint64_t depth, std::uint64_t channels, bool preferEightBit, bool pnmAscii,
                         const std::uint32_t* dotsPerMeter, bool tiffUncompressed) {
    initializeFreeImage();
    const std::string file = ov::to_utf8(path);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(file.c_str());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif)) return false;
    checkChannels(channels);
    const int C = static_cast<int>(channels);
    auto type = [&](FREE_IMAGE_TYPE t) { return FreeImage_FIFSupportsExportType(fif, t) != FALSE; };
    // FreeImage 3.18 reports 32 bits for JPEG, but those are CMYK and saving RGBA fails: JPEG
    // stores no alpha, so four channels go out as three.
    auto bpp = [&](int b) { return (fif != FIF_JPEG || b != 32) && FreeImage_FIFSupportsExportBPP(fif, b) != FALSE; };
    const bool eightBit = type(FIT_BITMAP) && (bpp(24) || bpp(8 * C));
    const bool sixteenBit = type(FIT_RGB16) || (C == 1 && type(FIT_UINT16)) || (C == 4 && type(FIT_RGBA16));
    const bool floatBit = type(FIT_RGBF) || (C == 1 && type(FIT_FLOAT)) || (C == 4 && type(FIT_RGBAF));

    enum class Kind { Eight, Sixteen, Float } kind;
    // Without the eight-bit preference the deepest type wins: float, then 16 bits, then 8. PNG
    // stores no float pixels and therefore gets 16 bits, while JPEG falls through to 8. The
    // preference gives way when the format has no 8-bit type.
    if (preferEightBit && eightBit) kind = Kind::Eight;
    else if (floatBit) kind = Kind::Float;
    else if (sixteenBit) kind = Kind::Sixteen;
    else if (eightBit) kind = Kind::Eight;
    else return false;

    FREE_IMAGE_TYPE imageType = FIT_BITMAP;
    int outChannels = 3;
    switch (kind) {
        case Kind::Eight:
            imageType = FIT_BITMAP;
            // Keeps the channel count where the format stores that depth, else takes three: RGBA
            // into JPEG asks for 32 bits, is refused by bpp and goes out as 24.
            outChannels = bpp(8 * C) ? C : 3;
            break;
        case Kind::Sixteen:
            if (C == 1 && type(FIT_UINT16)) imageType = FIT_UINT16, outChannels = 1;
            else if (C == 4 && type(FIT_RGBA16)) imageType = FIT_RGBA16, outChannels = 4;
            else imageType = FIT_RGB16, outChannels = 3;
            break;
        case Kind::Float:
            if (C == 1 && type(FIT_FLOAT)) imageType = FIT_FLOAT, outChannels = 1;
            else if (C == 4 && type(FIT_RGBAF)) imageType = FIT_RGBAF, outChannels = 4;
            else imageType = FIT_RGBF, outChannels = 3;
            break;
    }

    // Slices follow each other downwards: row r of slice s becomes picture row s * height + r. The
    // limits are checked before the casts to int that FreeImage needs.
    const std::uint64_t rows = height * depth;
    if (width > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
        rows > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return false;
    Bitmap bitmap(FreeImage_AllocateT(imageType, static_cast<int>(width), static_cast<int>(rows), 8 * outChannels *
                                          (kind == Kind::Eight ? 1 : (kind == Kind::Sixteen ? 2 : 4)), 0, 0, 0));
    if (bitmap.dib == nullptr) return false;
    const auto out = static_cast<std::uint64_t>(outChannels);
    for (std::uint64_t i = 0; i < rows; ++i) {
        BYTE* line = FreeImage_GetScanLine(bitmap.dib, static_cast<int>(rows - 1 - i));
        const float* source = values + i * width * channels;
        for (std::uint64_t x = 0; x < width; ++x) {
            const float* pixel = source + x * channels;
            for (std::uint64_t c = 0; c < out; ++c) {
                const float v = pixel[sourceChannel(c, out, channels)];
                const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN gives 0
                switch (kind) {
                    // Float pixels are stored without the clamp, so values above 1 and NaN go
                    // through.
                    case Kind::Float: reinterpret_cast<float*>(line)[x * out + c] = v; break;
                    case Kind::Sixteen:
                        // Truncated without rounding, unlike the 8-bit case: 0.5 gives 32767 here,
                        // but 0.5 * 255 + 0.5 = 128 there.
                        reinterpret_cast<std::uint16_t*>(line)[x * out + c] =
                            static_cast<std::uint16_t>(std::trunc(clamped * 65535.0f));
                        break;
                    case Kind::Eight: {
                        // FreeImage's byte order B, G, R, A.
                        static const int order[4] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
                        // A one-channel bitmap has a single byte per pixel, so the position is 0
                        // and not red's place in the colour order.
                        const std::uint64_t position = out == 1 ? 0 : static_cast<std::uint64_t>(order[c]);
                        line[x * out + position] = static_cast<BYTE>(std::trunc(clamped * 255.0f + 0.5f));
                        break;
                    }
                }
            }
        }
    }
    // The resolution is a property of the bitmap, so it has to be set before the save.
    if (dotsPerMeter != nullptr) {
        FreeImage_SetDotsPerMeterX(bitmap.dib, dotsPerMeter[0]);
        FreeImage_SetDotsPerMeterY(bitmap.dib, dotsPerMeter[1]);
    }
    return FreeImage_Save(fif, bitmap.dib, file.c_str(), saveFlags(fif, pnmAscii, tiffUncompressed)) != FALSE;
}

// Stores the bytes as they are, 8 bits for each channel, with no change of depth or channel count.
// Whether the format can store that layout shows only in the result of FreeImage_Save.
bool saveBufferFreeImage(const std::wstring& path, const unsigned char* values, std::uint64_t width,
                         std::uint64_t height, std::uint64_t depth, std::uint64_t channels) {
    initializeFreeImage();
    const std::string file = ov::to_utf8(path);
    const FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFilename(file.c_str());
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsWriting(fif)) return false;
    checkChannels(channels);
    const std::uint64_t rows = height * depth;
    if (width > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
        rows > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        return false;
    Bitmap bitmap(FreeImage_AllocateT(FIT_BITMAP, static_cast<int>(width), static_cast<int>(rows),
                                      static_cast<int>(8 * channels), 0, 0, 0));
    if (bitmap.dib == nullptr) return false;
    static const int order[4] = {FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, FI_RGBA_ALPHA};
    for (std::uint64_t i = 0; i < rows; ++i) {
        BYTE* line = FreeImage_GetScanLine(bitmap.dib, static_cast<int>(rows - 1 - i));
        const unsigned char* source = values + i * width * channels;
        for (std::uint64_t x = 0; x < width; ++x)
            for (std::uint64_t c = 0; c < channels; ++c)
                line[x * channels + (channels == 1 ? 0 : static_cast<std::uint64_t>(order[c]))] =
                    source[x * channels + c];
    }
    // Both options are off here, while JPEG still gets its quality flag.
    return FreeImage_Save(fif, bitmap.dib, file.c_str(), saveFlags(fif, false, false)) != FALSE;
}

bool saveTextureFreeImage(const std::wstring& path, const Texture<float>& texture, bool preferEightBit, bool pnmAscii,
                          const std::uint32_t* dotsPerMeter, bool tiffUncompressed) {
    return saveBufferFreeImage(path, texture.data(), texture.getWidth(), texture.getHeight(), texture.getDepth(),
                               texture.getChannels(), preferEightBit, pnmAscii, dotsPerMeter, tiffUncompressed);
}

bool saveTextureFreeImage(const std::wstring& path, const Texture<unsigned char>& texture) {
    return saveBufferFreeImage(path, texture.data(), texture.getWidth(), texture.getHeight(), texture.getDepth(),
                               texture.getChannels());
}

}  // namespace KORVELT::utils
