// Writing the CxF3 document model as a file: UTF-8 text built by hand, so the element order,
// the line ends and the number texts are exactly ours, then stored through a temporary file.
#include "processing/measurementexchange/cxf3_document.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "libs/base/string_conversion.h"
#include "processing/measurementexchange/detail/cxf3_names.h"
#include "processing/measurementexchange/detail/xml_writing.h"
#include "processing/measurementexchange/detail/xs_datetime.h"

namespace cc {

namespace {

using lmx::detail::Attributes;
using lmx::detail::escaped;
using lmx::detail::numberText;
using lmx::detail::XmlText;

// Something the file cannot say (a choice with nothing chosen, a date out of range).
struct NotWritable {};

// Enumeration values count from 1, so value 1 gives texts[0] and value N the last text. Zero,
// negative or larger values give an empty string, not NotWritable, and the callers then write the
// element with empty text. The lower bound is tested first, so the cast to size_t never sees a
// negative number.
template <std::size_t N>
std::string enumText(int value, const std::array<std::string_view, N>& texts) {
    return value >= 1 && static_cast<std::size_t>(value) <= N ? std::string(texts[value - 1]) : std::string();
}

// A date that formatDateTime cannot express ends the whole text with NotWritable, which
// CxF::writeFile turns into an error code.
std::string dateText(const lmx::c_datetime& date) {
    const auto text = lmx::detail::formatDateTime(date);
    if (!text) throw NotWritable{};
    return *text;
}

}  // namespace

// Walks the document model from text() downwards and appends each element to one XmlText, so the
// order of the statements is the order of the elements in the file. Strings from the model are
// escaped here before they are handed over, with true for attribute values and false for element
// text. Each open needs its close on every path that returns normally; a NotWritable may leave
// elements open, because the unfinished text is then dropped.
struct DocumentWriter {
    // Shared by plain colour values and spectra, hence the base type as parameter.
    // ColorSpecification is written even when its text is empty, Name only when set.
    static Attributes colorValueAttributes(const ColorValue& value) {
        Attributes attributes{{"ColorSpecification", escaped(value.get_ColorSpecification(), true)}};
        if (value.isset_Name()) attributes.emplace_back("Name", escaped(value.get_Name(), true));
        return attributes;
    }

    // The chosen index selects the element name and also tells the kind of value: 0 to 3 are
    // spectra, 4 and up are values written as attributes only. The order of kColorValueNames must
    // therefore match the order of the choice, with the four spectra in front.
    static void writeColorValue(XmlText& xml, const inner_ColorValues& value) {
        const int choice = value.getchosen();
        // Checked before the table is indexed. An index outside it makes the whole document
        // unwritable instead of silently dropping this one value.
        if (choice < 0 || choice >= static_cast<int>(detail::kColorValueNames.size())) throw NotWritable{};
        const std::string_view name = detail::kColorValueNames[static_cast<std::size_t>(choice)];
        if (choice >= 4) {
            xml.leaf(name, std::string(), colorValueAttributes(std::get<ColorValue>(value.value_)));
            return;
        }
        // The casts give the branches a common base type, so all four kinds of spectrum can be
        // read through one reference below.
        const SpectrumValue& spectrum = choice == 0   ? static_cast<const SpectrumValue&>(value.get_ReflectanceSpectrum())
                                        : choice == 1 ? value.get_TransmittanceSpectrum()
                                        : choice == 2 ? static_cast<const SpectrumValue&>(value.get_EmissiveSpectrum())
                                                      : value.get_CustomSpectrum();
        Attributes attributes = colorValueAttributes(spectrum);
        attributes.emplace_back("StartWL", std::to_string(spectrum.get_StartWL()));
        // The values become one list separated by single spaces, with none in front or behind:
        // three values give two spaces. A spectrum without values gives empty text.
        std::string values;
        for (const double v : spectrum.values_) {
            if (!values.empty()) values += ' ';
            values += numberText(v);
        }
        xml.leaf(name, values, attributes);
    }

    // ColorValues and PhysicalAttributes are written only when set and holding at least one entry,
    // so an object without samples has just its attributes and CreationDate.
    static void writeObject(XmlText& xml, const Object& object) {
        xml.open("Object", {{"ObjectType", escaped(object.get_ObjectType(), true)},
                            {"Name", escaped(object.get_Name(), true)},
                            {"Id", escaped(object.get_Id(), true)}});
        xml.leaf("CreationDate", dateText(object.get_CreationDate()));
        if (object.isset_ColorValues() && object.get_ColorValues().size_inner_ColorValues() > 0) {
            const ColorValues& values = object.get_ColorValues();
            xml.open("ColorValues");
            for (std::size_t i = 0; i < values.size_inner_ColorValues(); ++i)
                writeColorValue(xml, values.get_inner_ColorValues(i));
            xml.close("ColorValues");
        }
        if (object.isset_PhysicalAttributes() && object.get_PhysicalAttributes().size_Gloss() > 0) {
            const PhysicalAttributes& physical = object.get_PhysicalAttributes();
            xml.open("PhysicalAttributes");
            for (std::size_t i = 0; i < physical.size_Gloss(); ++i) {
                const Gloss& gloss = physical.get_Gloss(i);
                Attributes attributes;
                if (gloss.isset_Method()) attributes.emplace_back("Method", escaped(gloss.get_Method(), true));
                xml.leaf("Gloss", numberText(gloss.get_Gloss()), attributes);
            }
            xml.close("PhysicalAttributes");
        }
        xml.close("Object");
    }

    // The case numbers are the indices of the choice, and a case with data reads the member stored
    // for its index, so reordering the choice means changing the cases too. EmissiveMode and
    // UnknownGeometry carry no data; the presence of the element says it all.
    static void writeGeometryChoice(XmlText& xml, const GeometryChoice& choice) {
        xml.open("GeometryChoice");
        switch (choice.getchosen()) {
            case 0: xml.leaf("EmissiveMode", std::string()); break;
            case 1: xml.leaf("SphereGeometry", enumText(choice.sphere_, detail::kSphereGeometryTexts)); break;
            case 2: {
                const SingleAngle& angle = choice.single_;
                xml.open("SingleAngle");
                if (angle.isset_SingleAngleConfiguration())
                    xml.leaf("SingleAngleConfiguration", enumText(angle.getenum_SingleAngleConfiguration(),
                                                                  detail::kSingleAngleConfigurationTexts));
                xml.leaf("IlluminationAngle", numberText(angle.get_IlluminationAngle()));
                xml.leaf("MeasurementAngle", numberText(angle.get_MeasurementAngle()));
                xml.close("SingleAngle");
                break;
            }
            case 3: xml.leaf("UnknownGeometry", std::string()); break;
            case 4: {
                const MultiAngle& multi = choice.multi_;
                xml.open("MultiAngle");
                // The groups are flattened: two groups with 2 and 3 angles give five BRDFAngle
                // elements in a row, and the file does not show where the first group ended.
                for (std::size_t g = 0; g < multi.size_inner_MultiAngleType(); ++g) {
                    const inner_MultiAngleType& group = multi.get_inner_MultiAngleType(g);
                    for (std::size_t i = 0; i < group.size_BRDFAngle(); ++i) {
                        const BRDFAngle& angle = group.get_BRDFAngle(i);
                        xml.open("BRDFAngle", {{"Notation", escaped(angle.get_Notation(), true)}});
                        xml.leaf("IlluminationAngle", numberText(angle.get_IlluminationAngle()));
                        xml.leaf("Aspecular", numberText(angle.get_Aspecular()));
                        if (angle.isset_Azimuth()) xml.leaf("Azimuth", numberText(angle.get_Azimuth()));
                        xml.close("BRDFAngle");
                    }
                }
                xml.close("MultiAngle");
                break;
            }
            default: break;
        }
        xml.close("GeometryChoice");
    }

    static void writeDevice(XmlText& xml, const Device& device) {
        xml.open("Device");
        if (device.isset_Manufacturer()) xml.leaf("Manufacturer", escaped(device.get_Manufacturer(), false));
        if (device.isset_Model()) xml.leaf("Model", escaped(device.get_Model(), false));
        if (device.isset_SerialNumber()) xml.leaf("SerialNumber", escaped(device.get_SerialNumber(), false));
        if (device.isset_DeviceClass())
            xml.leaf("DeviceClass", enumText(device.getenum_DeviceClass(), detail::kDeviceClassTexts));
        if (device.isset_DeviceFilter())
            xml.leaf("DeviceFilter", enumText(device.getenum_DeviceFilter(), detail::kDeviceFilterTexts));
        if (device.isset_DeviceIllumination())
            xml.leaf("DeviceIllumination",
                     enumText(device.getenum_DeviceIllumination(), detail::kDeviceIlluminationTexts));
        // A polarization set to false is written as "false"; only an unset one leaves the element
        // out, so a reader can tell the two apart.
        if (device.isset_DevicePolarization())
            xml.leaf("DevicePolarization", device.get_DevicePolarization() ? "true" : "false");
        xml.close("Device");
    }

    // Writes the entry that colour values name in their ColorSpecification attribute, so the Id
    // must be the same text they hold. MeasurementSpec is written even when none of its optional
    // parts is set.
    static void writeColorSpecification(XmlText& xml, const ColorSpecification& spec) {
        xml.open("ColorSpecification", {{"Id", escaped(spec.get_Id(), true)}});
        const MeasurementSpec& ms = spec.get_MeasurementSpec();
        xml.open("MeasurementSpec");
        if (ms.isset_MeasurementType())
            xml.leaf("MeasurementType", enumText(ms.getenum_MeasurementType(), detail::kMeasurementTypeTexts));
        if (ms.isset_GeometryChoice()) writeGeometryChoice(xml, ms.get_GeometryChoice());
        // The range has a start and a step but no end; the end follows from the number of values
        // in a spectrum. With start 400 and increment 10, 31 values reach 700.
        if (ms.isset_WavelengthRange()) {
            const WavelengthRange& range = ms.get_WavelengthRange();
            xml.leaf("WavelengthRange", std::string(),
                     {{"StartWL", std::to_string(range.get_StartWL())},
                      {"Increment", std::to_string(range.get_Increment())}});
        }
        if (ms.isset_LuminanceUnitsType())
            xml.leaf("LuminanceUnitsType",
                     enumText(ms.getenum_LuminanceUnitsType(), detail::kLuminanceUnitsTypeTexts));
        if (ms.isset_CalibrationStandard())
            xml.leaf("CalibrationStandard", escaped(ms.get_CalibrationStandard(), false));
        if (ms.isset_Aperture()) xml.leaf("Aperture", escaped(ms.get_Aperture(), false));
        if (ms.isset_Device()) writeDevice(xml, ms.get_Device());
        xml.close("MeasurementSpec");
        xml.close("ColorSpecification");
    }

    // Builds the complete document in memory, so nothing reaches the disk before every part has
    // proved writable.
    static std::string text(const CxF& document) {
        // This prefix must stay the same as the one declared by xmlns:cc on the root element, or
        // the element names would use an undeclared prefix.
        XmlText xml("cc:");
        xml.open("CxF", {{"xmlns:cc", std::string(detail::kNamespaceUtf8)}});
        const FileInformation& info = document.get_FileInformation();
        xml.open("FileInformation");
        xml.leaf("Creator", escaped(info.get_Creator(), false));
        xml.leaf("CreationDate", dateText(info.get_CreationDate()));
        if (info.isset_Description()) xml.leaf("Description", escaped(info.get_Description(), false));
        for (std::size_t i = 0; i < info.size_Tag(); ++i) {
            const Tag& tag = info.get_Tag(i);
            xml.leaf("Tag", std::string(),
                     {{"Name", escaped(tag.get_Name(), true)}, {"Value", escaped(tag.get_Value(), true)}});
        }
        xml.close("FileInformation");
        // Resources appears whenever it is set, even if both collections are empty, while a
        // collection appears only with at least one entry.
        if (document.isset_Resources()) {
            const Resources& resources = document.get_Resources();
            xml.open("Resources");
            if (resources.isset_ObjectCollection() && resources.get_ObjectCollection().size_Object() > 0) {
                const ObjectCollection& objects = resources.get_ObjectCollection();
                xml.open("ObjectCollection");
                for (std::size_t i = 0; i < objects.size_Object(); ++i) writeObject(xml, objects.get_Object(i));
                xml.close("ObjectCollection");
            }
            if (resources.isset_ColorSpecificationCollection() &&
                resources.get_ColorSpecificationCollection().size_ColorSpecification() > 0) {
                const ColorSpecificationCollection& specs = resources.get_ColorSpecificationCollection();
                xml.open("ColorSpecificationCollection");
                for (std::size_t i = 0; i < specs.size_ColorSpecification(); ++i)
                    writeColorSpecification(xml, specs.get_ColorSpecification(i));
                xml.close("ColorSpecificationCollection");
            }
            xml.close("Resources");
        }
        xml.close("CxF");
        return xml.text();
    }
};

// A null or empty path gives ELMX_WRITE_FAILED before any text is built, and a document that
// cannot be expressed gives ELMX_VALUE_NOT_SET. In both cases storeFile is not reached, so a file
// already at the path stays as it was.
lmx::elmx_error CxF::writeFile(const wchar_t* path) const {
    if (path == nullptr || *path == 0) return lmx::ELMX_WRITE_FAILED;
    std::string text;
    try {
        text = DocumentWriter::text(*this);
    } catch (const NotWritable&) {
        return lmx::ELMX_VALUE_NOT_SET;
    }
    return lmx::detail::storeFile(ov::to_utf8(std::wstring(path)), text);
}

}  // namespace cc
