// The constant tables behind the CIE functions and the named white points. Chromaticities are
// defined once here so that illuminants and white points of the same name are the same floats.
#pragma once

namespace ov::detail {

struct CmfRow {
    float x, y, z;
};

extern const CmfRow kCie1931[95];  // 360 to 830 nm at 5 nm
extern const CmfRow kCie1964[95];  // 360 to 830 nm at 5 nm
extern const CmfRow kCie2006[89];  // 390 to 830 nm at 5 nm
extern const double kIlluminantSpd[23][81];  // by CIEIlluminant value, 380 to 780 nm at 5 nm
extern const float kFundasyClassic[24][36];  // 380 to 730 nm at 10 nm

struct Chromaticity {
    float x, y;
};

namespace chromaticity {
inline constexpr float kOneThird = 1.0f / 3.0f;
inline constexpr Chromaticity E{kOneThird, kOneThird};
inline constexpr Chromaticity A{0.4476f, 0.4074f};
inline constexpr Chromaticity D65{0.3127f, 0.3290f};
inline constexpr Chromaticity D50{0.3457f, 0.3585f};
inline constexpr Chromaticity D55{0.3324f, 0.3474f};
inline constexpr Chromaticity D75{0.2990f, 0.3149f};
inline constexpr Chromaticity F1{0.3131f, 0.3373f};
inline constexpr Chromaticity F2{0.3721f, 0.3753f};
inline constexpr Chromaticity F4{0.4402f, 0.4033f};
inline constexpr Chromaticity F7{0.3129f, 0.3293f};
inline constexpr Chromaticity F8{0.3459f, 0.3588f};
inline constexpr Chromaticity F11{0.3805f, 0.3771f};
inline constexpr Chromaticity F12{0.4370f, 0.4044f};
inline constexpr Chromaticity DCI{0.314f, 0.351f};
inline constexpr Chromaticity ACES{0.32168f, 0.33767f};
}  // namespace chromaticity

}  // namespace ov::detail
