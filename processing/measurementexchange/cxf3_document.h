// The CxF3 document model: the elements of the CxF3 core namespace that this system reads and
// writes, as value classes with the accessor forms of an XML data binding, and the reading and
// writing of whole files.
//
// Files of other programs use the public CxF3 element names in the namespace
// "http://colorexchangeformat.com/CxF3-core", with any prefix or as the default namespace.
// Reading keeps only the members below and ignores every other element and attribute;
// writing puts the members in the schema's order, whatever order they were filled in.
//
// Enumerations are numbers: 1 to N in the order of their texts (see cxf3_document.cpp), 0 for
// unset and for a text outside the list. Choices are numbers too (getchosen).
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "processing/measurementexchange/detail/binding_accessors.h"
#include "processing/measurementexchange/lmx_runtime.h"

namespace cc {

// The reader and the writer, in the library's sources.
struct DocumentReader;
struct DocumentWriter;

class Tag {
    CC_VALUE(std::wstring, Name);
    CC_VALUE(std::wstring, Value);

public:
    bool operator==(const Tag&) const = default;
};

class FileInformation {
    CC_VALUE(std::wstring, Creator);
    CC_VALUE(lmx::c_datetime, CreationDate);
    CC_OPTIONAL_VALUE(std::wstring, Description);
    CC_SEQUENCE(Tag, Tag);

public:
    bool operator==(const FileInformation&) const = default;
};

// The attributes every colour value has.
class ColorValue {
    CC_VALUE(std::wstring, ColorSpecification);  // the Id of a ColorSpecification
    CC_OPTIONAL_VALUE(std::wstring, Name);

public:
    bool operator==(const ColorValue&) const = default;
};

// A spectrum: its first wavelength and the values, one per increment of its `ColorSpecification`.
class SpectrumValue : public ColorValue {
    CC_VALUE(std::uint16_t, StartWL);

public:
    bool operator==(const SpectrumValue&) const = default;

protected:
    std::deque<double> values_;
    friend struct DocumentReader;
    friend struct DocumentWriter;
};

#define CC_SPECTRUM(Name)                                                                   \
    class Name : public SpectrumValue {                                                     \
    public:                                                                                 \
        std::size_t size_##Name() const { return values_.size(); }                          \
        double get_##Name(std::size_t index) const { return values_.at(index); }            \
        lmx::elmx_error append_##Name(double value) {                                       \
            values_.push_back(value);                                                       \
            return lmx::ELMX_OK;                                                            \
        }                                                                                   \
        bool operator==(const Name&) const = default;                                       \
    }

CC_SPECTRUM(ReflectanceSpectrum);
CC_SPECTRUM(TransmittanceSpectrum);
CC_SPECTRUM(EmissiveSpectrum);
CC_SPECTRUM(CustomSpectrum);

#undef CC_SPECTRUM

// One colour value, a choice: 0 ReflectanceSpectrum, 1 TransmittanceSpectrum,
// 2 EmissiveSpectrum, 3 CustomSpectrum, 4 ColorSRGB, 5 ColorAdobeRGB, 6 ColorCIELab,
// 7 ColorCIELCh, 8 ColorCIEXYZ, 9 ColorEmissiveCIEXYZ, 10 ColorCIExyY, 11 ColorEmissiveCIExyY,
// 12 ColorCIELuv, 13 ColorDensity; 14 for another element of the namespace, -1 when nothing
// is chosen. Of the colorimetric values only the attributes are kept. A writable get_ chooses
// its alternative (a fresh one when another was chosen).
class inner_ColorValues {
public:
    int getchosen() const { return chosen_; }

#define CC_ALTERNATIVE(Type, Name, Number)                                                  \
    const Type& get_##Name() const { return alternative<Type>(Number); }                    \
    Type& get_##Name() { return choose<Type>(Number); }                                     \
    lmx::elmx_error assign_##Name(const Type& value) {                                      \
        choose<Type>(Number) = value;                                                       \
        return lmx::ELMX_OK;                                                                \
    }
    CC_ALTERNATIVE(ReflectanceSpectrum, ReflectanceSpectrum, 0)
    CC_ALTERNATIVE(TransmittanceSpectrum, TransmittanceSpectrum, 1)
    CC_ALTERNATIVE(EmissiveSpectrum, EmissiveSpectrum, 2)
    CC_ALTERNATIVE(CustomSpectrum, CustomSpectrum, 3)
    CC_ALTERNATIVE(ColorValue, ColorSRGB, 4)
    CC_ALTERNATIVE(ColorValue, ColorAdobeRGB, 5)
    CC_ALTERNATIVE(ColorValue, ColorCIELab, 6)
    CC_ALTERNATIVE(ColorValue, ColorCIELCh, 7)
    CC_ALTERNATIVE(ColorValue, ColorCIEXYZ, 8)
    CC_ALTERNATIVE(ColorValue, ColorEmissiveCIEXYZ, 9)
    CC_ALTERNATIVE(ColorValue, ColorCIExyY, 10)
    CC_ALTERNATIVE(ColorValue, ColorEmissiveCIExyY, 11)
    CC_ALTERNATIVE(ColorValue, ColorCIELuv, 12)
    CC_ALTERNATIVE(ColorValue, ColorDensity, 13)
#undef CC_ALTERNATIVE

    bool operator==(const inner_ColorValues&) const = default;

private:
    template <class T>
    const T& alternative(int number) const {
        static const T unset{};
        return chosen_ == number ? std::get<T>(value_) : unset;
    }
    template <class T>
    T& choose(int number) {
        if (chosen_ != number) {
            value_ = T{};
            chosen_ = number;
        }
        return std::get<T>(value_);
    }

    int chosen_ = -1;
    std::variant<std::monostate, ReflectanceSpectrum, TransmittanceSpectrum, EmissiveSpectrum, CustomSpectrum,
                 ColorValue>
        value_;
    friend struct DocumentReader;
    friend struct DocumentWriter;
};

class ColorValues {
    CC_SEQUENCE(inner_ColorValues, inner_ColorValues);

public:
    bool operator==(const ColorValues&) const = default;
};

class Gloss {
    CC_VALUE(double, Gloss);
    CC_OPTIONAL_VALUE(std::wstring, Method);

public:
    bool operator==(const Gloss&) const = default;
};

class PhysicalAttributes {
    CC_SEQUENCE(Gloss, Gloss);

public:
    bool operator==(const PhysicalAttributes&) const = default;
};

class Object {
    CC_VALUE(std::wstring, ObjectType);
    CC_VALUE(std::wstring, Name);
    CC_VALUE(std::wstring, Id);
    CC_VALUE(lmx::c_datetime, CreationDate);
    CC_OPTIONAL_ELEMENT(ColorValues, ColorValues);
    CC_OPTIONAL_ELEMENT(PhysicalAttributes, PhysicalAttributes);

public:
    bool operator==(const Object&) const = default;
};

class ObjectCollection {
    CC_SEQUENCE(Object, Object);

public:
    bool operator==(const ObjectCollection&) const = default;
};

class WavelengthRange {
    CC_VALUE(std::uint16_t, StartWL);
    CC_VALUE(std::int16_t, Increment);

public:
    bool operator==(const WavelengthRange&) const = default;
};

class Device {
    CC_OPTIONAL_VALUE(std::wstring, Manufacturer);
    CC_OPTIONAL_VALUE(std::wstring, Model);
    CC_OPTIONAL_VALUE(std::wstring, SerialNumber);
    CC_ENUM(DeviceClass, 1);
    CC_ENUM(DeviceFilter, 5);
    CC_ENUM(DeviceIllumination, 8);
    CC_OPTIONAL_VALUE(bool, DevicePolarization);

public:
    bool operator==(const Device&) const = default;
};

class SingleAngle {
    CC_ENUM(SingleAngleConfiguration, 2);  // 1 annular, 2 in one plane
    CC_VALUE(double, IlluminationAngle);
    CC_VALUE(double, MeasurementAngle);

public:
    bool operator==(const SingleAngle&) const = default;
};

class BRDFAngle {
    CC_VALUE(std::wstring, Notation);
    CC_VALUE(double, IlluminationAngle);
    CC_VALUE(double, Aspecular);
    CC_OPTIONAL_VALUE(double, Azimuth);

public:
    bool operator==(const BRDFAngle&) const = default;
};

// The BRDFAngle elements of one MultiAngle element; a file read gives one group per
// MultiAngle, and writing puts the angles of all groups into it in order.
class inner_MultiAngleType {
    CC_SEQUENCE(BRDFAngle, BRDFAngle);

public:
    bool operator==(const inner_MultiAngleType&) const = default;
};

class MultiAngle {
    CC_SEQUENCE(inner_MultiAngleType, inner_MultiAngleType);

public:
    bool operator==(const MultiAngle&) const = default;
};

// A choice: 0 EmissiveMode, 1 SphereGeometry (1 specular included, 2 specular excluded,
// 3 transmission), 2 SingleAngle, 3 UnknownGeometry, 4 MultiAngle; -1 when nothing is chosen.
// Setting or a writable get_ chooses the alternative.
class GeometryChoice {
public:
    int getchosen() const { return chosen_; }

    int getenum_SphereGeometry() const { return chosen_ == 1 ? sphere_ : 0; }
    bool setenum_SphereGeometry(int value) {
        if (value < 0 || value > 3) return false;
        choose(1);
        sphere_ = value;
        return true;
    }

    const SingleAngle& get_SingleAngle() const { return chosen_ == 2 ? single_ : unsetSingle(); }
    SingleAngle& get_SingleAngle() {
        choose(2);
        return single_;
    }
    lmx::elmx_error assign_SingleAngle(const SingleAngle& value) {
        get_SingleAngle() = value;
        return lmx::ELMX_OK;
    }

    const MultiAngle& get_MultiAngle() const { return chosen_ == 4 ? multi_ : unsetMulti(); }
    MultiAngle& get_MultiAngle() {
        choose(4);
        return multi_;
    }
    lmx::elmx_error assign_MultiAngle(const MultiAngle& value) {
        get_MultiAngle() = value;
        return lmx::ELMX_OK;
    }

    bool operator==(const GeometryChoice&) const = default;

private:
    void choose(int number) {
        if (chosen_ == number) return;
        *this = GeometryChoice{};
        chosen_ = number;
    }
    static const SingleAngle& unsetSingle() {
        static const SingleAngle unset{};
        return unset;
    }
    static const MultiAngle& unsetMulti() {
        static const MultiAngle unset{};
        return unset;
    }

    int chosen_ = -1;
    int sphere_ = 0;
    SingleAngle single_;
    MultiAngle multi_;
    friend struct DocumentReader;
    friend struct DocumentWriter;
};

class MeasurementSpec {
    CC_ENUM(MeasurementType, 8);  // 2 is directional transmittance
    CC_OPTIONAL_ELEMENT(GeometryChoice, GeometryChoice);
    CC_OPTIONAL_ELEMENT(WavelengthRange, WavelengthRange);
    CC_ENUM(LuminanceUnitsType, 1);
    CC_OPTIONAL_VALUE(std::wstring, CalibrationStandard);
    CC_OPTIONAL_VALUE(std::wstring, Aperture);
    CC_OPTIONAL_ELEMENT(Device, Device);

public:
    bool operator==(const MeasurementSpec&) const = default;
};

class ColorSpecification {
    CC_VALUE(std::wstring, Id);
    CC_ELEMENT(MeasurementSpec, MeasurementSpec);

public:
    bool operator==(const ColorSpecification&) const = default;
};

class ColorSpecificationCollection {
    CC_SEQUENCE(ColorSpecification, ColorSpecification);

public:
    bool operator==(const ColorSpecificationCollection&) const = default;
};

class Resources {
    CC_OPTIONAL_ELEMENT(ObjectCollection, ObjectCollection);
    CC_OPTIONAL_ELEMENT(ColorSpecificationCollection, ColorSpecificationCollection);

public:
    bool operator==(const Resources&) const = default;
};

// One CxF3 document, owned by its adaptor.
class CxF {
    CC_ELEMENT(FileInformation, FileInformation);
    CC_OPTIONAL_ELEMENT(Resources, Resources);

public:
    // Replaces the content with the file's. Non-zero when the file is not a regular file within
    // the size limit, is not well-formed, has another root or namespace, or holds a number
    // that does not read; the document is then left as it was.
    lmx::elmx_error unmarshal(const wchar_t* path);
    // UTF-8 with LF line ends, through a temporary file in the same folder that is renamed
    // over the path once every write and the close succeeded.
    lmx::elmx_error writeFile(const wchar_t* path) const;

    bool operator==(const CxF&) const = default;
};

}  // namespace cc
