// The CxF2 document model: colour quality control groups of standards and measurements with
// their colours, spectral colour spaces and devices, as value classes with the accessor forms
// of an XML data binding, and the reading and writing of whole files.
//
// No public schema of this version is at hand, so the XML is the system's own: the member
// names below as element names in the namespace kNamespace, written in the order the members
// are declared here. Reading accepts only that root; a file of another format, a CxF3 file
// above all, is an unmarshal failure, so that the CxF3 reader gets its turn.
//
// Enumerations are numbers: SpectrumType 1 reflectance, 2 transmittance (0 unset);
// DeviceFilterType 0 to 5; SphereGeometry 1 specular included, 2 specular excluded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "processing/measurementexchange/detail/binding_accessors.h"
#include "processing/measurementexchange/lmx_runtime.h"

namespace swatchml_v2 {

inline constexpr std::string_view kNamespace = "urn:korvelt:swatchml-v2";

class Header {
    CC_VALUE_LIST(lmx::c_datetime, ChangeHistory);
    CC_VALUE(std::wstring, Creator);
    CC_VALUE(std::wstring, CreatorVersion);
    CC_VALUE(std::wstring, Name);
    CC_OPTIONAL_VALUE(std::wstring, Comments);

public:
    // Replaces the entry at `index`; the index one past the last appends.
    lmx::elmx_error set_ChangeHistory(std::size_t index, const lmx::c_datetime& value) {
        if (index > ChangeHistory_.size()) return lmx::ELMX_VALUE_NOT_SET;
        if (index == ChangeHistory_.size())
            ChangeHistory_.push_back(value);
        else
            ChangeHistory_[index] = value;
        return lmx::ELMX_OK;
    }

    bool operator==(const Header&) const = default;
};

class Preamble {
    CC_ELEMENT(Header, Header);

public:
    bool operator==(const Preamble&) const = default;
};

class ReflectancePointType {
    CC_VALUE(double, Wavelength);
    CC_VALUE(double, ReflectancePointType);

public:
    bool operator==(const ReflectancePointType&) const = default;
};

class Spectrum {
    CC_ENUM(SpectrumType, 2);

public:
    bool operator==(const Spectrum&) const = default;
};

// A choice: kAngle (degrees), kUnknownGeometry (a text that names a bidirectional geometry)
// or kSphereGeometry (1 specular included, 2 specular excluded); kNone before any is chosen.
// A setter chooses its alternative.
class GeometryChoice {
public:
    enum Chosen : int { kNone = 0, kAngle = 1, kUnknownGeometry = 2, kSphereGeometry = 3 };

    int getchosen() const { return chosen_; }

    double get_Angle() const { return chosen_ == kAngle ? angle_ : 0.0; }
    lmx::elmx_error set_Angle(double value) {
        choose(kAngle);
        angle_ = value;
        return lmx::ELMX_OK;
    }

    const std::wstring& get_UnknownGeometry() const {
        static const std::wstring unset;
        return chosen_ == kUnknownGeometry ? unknown_ : unset;
    }
    lmx::elmx_error set_UnknownGeometry(const std::wstring& value) {
        choose(kUnknownGeometry);
        unknown_ = value;
        return lmx::ELMX_OK;
    }

    int getenum_SphereGeometry() const { return chosen_ == kSphereGeometry ? sphere_ : 0; }
    bool setenum_SphereGeometry(int value) {
        if (value < 1 || value > 2) return false;
        choose(kSphereGeometry);
        sphere_ = value;
        return true;
    }

    bool operator==(const GeometryChoice&) const = default;

private:
    void choose(int chosen) {
        if (chosen_ == chosen) return;
        *this = GeometryChoice{};
        chosen_ = chosen;
    }

    int chosen_ = kNone;
    double angle_ = 0.0;
    std::wstring unknown_;
    int sphere_ = 0;
};

class DeviceFilter {
    CC_ENUM(DeviceFilterType, 5);

public:
    bool operator==(const DeviceFilter&) const = default;
};

// Nil until set.
class DevicePolarization {
public:
    bool isnil_DevicePolarization() const { return !value_.has_value(); }
    bool get_DevicePolarization() const { return value_.value_or(false); }
    lmx::elmx_error set_DevicePolarization(bool value) {
        value_ = value;
        return lmx::ELMX_OK;
    }

    bool operator==(const DevicePolarization&) const = default;

private:
    std::optional<bool> value_;
};

// How a spectral colour space was measured. DeviceFilter is nil until a writable get_ or
// reading a file gives it a value; the read-only get_ of a nil filter has type 0.
class ColorSpaceSpecificationSpectrumSpectral {
    CC_VALUE_LIST(lmx::c_datetime, ChangeHistory);
    CC_ELEMENT(Spectrum, Spectrum);
    CC_ELEMENT(GeometryChoice, GeometryChoice);
    CC_ELEMENT(DevicePolarization, DevicePolarization);

public:
    bool isnil_DeviceFilter() const { return !DeviceFilter_.has_value(); }
    const DeviceFilter& get_DeviceFilter() const {
        static const DeviceFilter nil{};
        return DeviceFilter_ ? *DeviceFilter_ : nil;
    }
    DeviceFilter& get_DeviceFilter() {
        if (!DeviceFilter_) DeviceFilter_.emplace();
        return *DeviceFilter_;
    }
    void setnil_DeviceFilter() { DeviceFilter_.reset(); }

    bool operator==(const ColorSpaceSpecificationSpectrumSpectral&) const = default;

private:
    std::optional<DeviceFilter> DeviceFilter_;
};

class ColorSpaceType {
    CC_VALUE_LIST(lmx::c_datetime, ChangeHistory);

public:
    bool operator==(const ColorSpaceType&) const = default;
};

class ColorSpaceSpectralType : public ColorSpaceType {
    CC_OPTIONAL_VALUE(std::wstring, Name);
    CC_SEQUENCE(ReflectancePointType, ReflectancePoint);
    CC_ELEMENT(ColorSpaceSpecificationSpectrumSpectral, ColorSpaceSpecificationSpectrumSpectral);

public:
    bool operator==(const ColorSpaceSpectralType&) const = default;
};

// One colour space, a choice: kColorSpaceSpectral, the only kind this model holds, or kNone
// before it is chosen. A writable get_ chooses it.
class sg_ColorSpace {
public:
    enum Chosen : int { kNone = 0, kColorSpaceSpectral = 1 };

    int getchosen() const { return spectral_ ? kColorSpaceSpectral : kNone; }

    const ColorSpaceSpectralType& get_ColorSpaceSpectral() const {
        static const ColorSpaceSpectralType unset{};
        return spectral_ ? *spectral_ : unset;
    }
    ColorSpaceSpectralType& get_ColorSpaceSpectral() {
        if (!spectral_) spectral_.emplace();
        return *spectral_;
    }

    bool operator==(const sg_ColorSpace&) const = default;

private:
    std::optional<ColorSpaceSpectralType> spectral_;
};

class ColorType {
    CC_VALUE(std::wstring, ColorName);
    CC_VALUE_LIST(lmx::c_datetime, ChangeHistory);
    CC_SEQUENCE(sg_ColorSpace, ColorSpace);

public:
    bool operator==(const ColorType&) const = default;
};

class DeviceSettings {
    CC_OPTIONAL_VALUE(unsigned int, Aperture);  // the diameter in whole millimetres

public:
    bool operator==(const DeviceSettings&) const = default;
};

// Empty texts are not written.
class DeviceType {
    CC_VALUE(std::wstring, Manufacturer);
    CC_VALUE(std::wstring, Model);
    CC_VALUE(std::wstring, SerialNumber);
    CC_ELEMENT(DeviceSettings, DeviceSettings);

public:
    bool operator==(const DeviceType&) const = default;
};

// What a standard and a measurement hold alike.
class ColorAndDevice {
    CC_ELEMENT(ColorType, Color);
    CC_ELEMENT(DeviceType, Device);

public:
    bool operator==(const ColorAndDevice&) const = default;
};

class Standard : public ColorAndDevice {
public:
    bool operator==(const Standard&) const = default;
};

class Measurement : public ColorAndDevice {
public:
    bool operator==(const Measurement&) const = default;
};

class StandardAndMeasurementType {
    CC_ELEMENT(Standard, Standard);
    CC_SEQUENCE(Measurement, Measurement);

public:
    bool operator==(const StandardAndMeasurementType&) const = default;
};

class ColorQualityControlType {
    CC_VALUE(std::wstring, Name);
    CC_VALUE_LIST(lmx::c_datetime, ChangeHistory);
    CC_SEQUENCE(StandardAndMeasurementType, StandardAndMeasurement);

public:
    bool operator==(const ColorQualityControlType&) const = default;
};

// One CxF2 document, owned by its adaptor.
class CxF {
    CC_ELEMENT(Preamble, Preamble);
    CC_SEQUENCE(ColorQualityControlType, ColorQualityControl);

public:
    // Replaces the content with the file's. Non-zero when the reader did not open the file
    // (its code), the bytes are not well-formed, the root is not this model's CxF element or a
    // value does not read; the document is then left as it was.
    lmx::elmx_error unmarshal(const lmx::c_xml_reader_file& reader);
    // UTF-8 with LF line ends, through a temporary file in the same folder that is renamed
    // over the path once every write and the close succeeded.
    lmx::elmx_error writeFile(const wchar_t* path) const;

    bool operator==(const CxF&) const = default;
};

}  // namespace swatchml_v2
