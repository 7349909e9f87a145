// Reading and writing the CxF2 document model over the project's XML parser. Every member is
// an element of its own; a nil member carries xsi:nil="true".
#include "processing/measurementexchange/cxf2_document.h"

#include <string>
#include <utility>

#include "libs/base/string_conversion.h"
#include "processing/measurementexchange/detail/xml_reading.h"
#include "processing/measurementexchange/detail/xml_writing.h"
#include "processing/measurementexchange/detail/xs_datetime.h"

namespace swatchml_v2 {

namespace {

using lmx::detail::BadValue;
using lmx::detail::DOMElement;
using lmx::detail::textOf;

// The reader compares names in UTF-16, the form in which the DOM holds its text, while the writer
// puts out UTF-8.
constexpr std::u16string_view kNamespaceUtf16 = u"urn:korvelt:swatchml-v2";
constexpr std::u16string_view kInstanceNamespace = u"http://www.w3.org/2001/XMLSchema-instance";
// The same address as the UTF-16 constant above. The two must stay equal, or isNil would not
// recognise the nil attributes that this code writes.
constexpr std::string_view kInstanceNamespaceUtf8 = "http://www.w3.org/2001/XMLSchema-instance";

// Gives null when the element is absent. Callers use that to leave a member unset, so a missing
// element is not an error anywhere in the reader.
const DOMElement* child(const DOMElement& parent, std::string_view name) {
    return lmx::detail::firstChildOf(&parent, kNamespaceUtf16, name);
}

template <class F>
void forEach(const DOMElement& parent, std::string_view name, F&& visit) {
    lmx::detail::forEachChildOf(&parent, kNamespaceUtf16, name, std::forward<F>(visit));
}

// Looks the attribute up by namespace and not by prefix, so a file may bind another prefix than
// xsi. Without the attribute the element is not nil.
bool isNil(const DOMElement& element) {
    const xercesc::DOMAttr* nil =
        element.getAttributeNodeNS(std::u16string(kInstanceNamespace).c_str(), u"nil");
    return nil != nullptr && lmx::detail::toBoolean(KORVELT::xml::toWString(nil->getValue()));
}

// An unreadable date throws BadValue, which passes through all the readers to CxF::unmarshal and
// refuses the whole document.
lmx::c_datetime toDateTime(const DOMElement& element) {
    const auto value = lmx::detail::parseDateTime(textOf(element));
    if (!value) throw BadValue{};
    return *value;
}

// Both bounds are allowed values. With 1 and 2 as bounds, as for SphereGeometry, a 3 throws
// BadValue instead of reaching the model.
int toEnum(const DOMElement& element, int first, int last) {
    const auto value = lmx::detail::toInteger<int>(textOf(element));
    if (value < first || value > last) throw BadValue{};
    return value;
}

// Takes the setter as a member pointer so that one function serves all text members. The setter is
// not called for an absent element, but it is for an empty one, so the two can stay distinct in
// the model.
template <class T, class Set>
void readText(const DOMElement& parent, std::string_view name, T& target, Set set) {
    if (const DOMElement* c = child(parent, name)) (target.*set)(textOf(*c));
}

// Works for each model class with append_ChangeHistory; the entries are added to those the target
// already holds.
template <class T>
void readChangeHistory(const DOMElement& parent, T& target) {
    forEach(parent, "ChangeHistory", [&](const DOMElement& e) { target.append_ChangeHistory(toDateTime(e)); });
}

void readSpecification(const DOMElement& element, ColorSpaceSpecificationSpectrumSpectral& spec) {
    readChangeHistory(element, spec);
    if (const DOMElement* spectrum = child(element, "Spectrum")) {
        // The spectrum is touched only when its type is present, so an empty Spectrum element,
        // which the writer produces for an unset type, leaves the type unset again.
        if (const DOMElement* type = child(*spectrum, "SpectrumType"))
            spec.get_Spectrum().setenum_SpectrumType(toEnum(*type, 0, 2));
    }
    if (const DOMElement* choice = child(element, "GeometryChoice")) {
        GeometryChoice& geometry = spec.get_GeometryChoice();
        // Walks the children instead of asking for each name, because the position decides: if
        // SphereGeometry stands before Angle, SphereGeometry is taken.
        for (const DOMElement* c = choice->getFirstElementChild(); c != nullptr; c = c->getNextElementSibling()) {
            if (lmx::detail::isElementOf(c, kNamespaceUtf16, "Angle")) {
                geometry.set_Angle(lmx::detail::toDouble(textOf(*c)));
            } else if (lmx::detail::isElementOf(c, kNamespaceUtf16, "UnknownGeometry")) {
                geometry.set_UnknownGeometry(textOf(*c));
            } else if (lmx::detail::isElementOf(c, kNamespaceUtf16, "SphereGeometry")) {
                geometry.setenum_SphereGeometry(toEnum(*c, 1, 2));
            } else {
                // Skips the break below, so an unknown element ahead of the alternative does not
                // end the search.
                continue;
            }
            break;  // one alternative: the first the element holds
        }
    }
    // Here the nil mark sits on the DeviceFilter element itself. A nil or absent filter leaves the
    // model's member as it was constructed.
    if (const DOMElement* filter = child(element, "DeviceFilter"); filter != nullptr && !isNil(*filter)) {
        DeviceFilter& f = spec.get_DeviceFilter();
        if (const DOMElement* type = child(*filter, "DeviceFilterType")) f.setenum_DeviceFilterType(toEnum(*type, 0, 5));
    }
    // Two nested elements share one name, and the nil mark belongs to the inner one; looking for
    // it on the outer element would miss it.
    if (const DOMElement* outer = child(element, "DevicePolarization")) {
        if (const DOMElement* inner = child(*outer, "DevicePolarization"); inner != nullptr && !isNil(*inner))
            spec.get_DevicePolarization().set_DevicePolarization(lmx::detail::toBoolean(textOf(*inner)));
    }
}

// Only the spectral kind is read. For another kind the function returns before it touches the
// choice, and the entry the caller has appended stays as an empty place in the list.
void readColorSpace(const DOMElement& element, sg_ColorSpace& colorSpace) {
    const DOMElement* spectralElement = child(element, "ColorSpaceSpectral");
    if (spectralElement == nullptr) return;
    ColorSpaceSpectralType& spectral = colorSpace.get_ColorSpaceSpectral();
    readText(*spectralElement, "Name", spectral, &ColorSpaceSpectralType::set_Name);
    readChangeHistory(*spectralElement, spectral);
    forEach(*spectralElement, "ReflectancePoint", [&](const DOMElement& e) {
        // The point is appended first and then filled in place, so an element lacking one of its
        // two numbers still counts as a point.
        spectral.append_ReflectancePoint();
        ReflectancePointType& point = spectral.back_ReflectancePoint();
        if (const DOMElement* c = child(e, "Wavelength")) point.set_Wavelength(lmx::detail::toDouble(textOf(*c)));
        // Despite its name this element holds a number: the reflectance at the point's wavelength.
        if (const DOMElement* c = child(e, "ReflectancePointType"))
            point.set_ReflectancePointType(lmx::detail::toDouble(textOf(*c)));
    });
    if (const DOMElement* c = child(*spectralElement, "ColorSpaceSpecificationSpectrumSpectral"))
        readSpecification(*c, spectral.get_ColorSpaceSpecificationSpectrumSpectral());
}

// Serves both the standard and its measurements, which have the same structure;
// writeColorAndDevice is the counterpart.
void readColorAndDevice(const DOMElement& element, ColorAndDevice& entry) {
    if (const DOMElement* colorElement = child(element, "Color")) {
        ColorType& color = entry.get_Color();
        readText(*colorElement, "ColorName", color, &ColorType::set_ColorName);
        readChangeHistory(*colorElement, color);
        forEach(*colorElement, "ColorSpace", [&](const DOMElement& e) {
            color.append_ColorSpace();
            readColorSpace(e, color.back_ColorSpace());
        });
    }
    if (const DOMElement* deviceElement = child(element, "Device")) {
        DeviceType& device = entry.get_Device();
        readText(*deviceElement, "Manufacturer", device, &DeviceType::set_Manufacturer);
        readText(*deviceElement, "Model", device, &DeviceType::set_Model);
        readText(*deviceElement, "SerialNumber", device, &DeviceType::set_SerialNumber);
        if (const DOMElement* settings = child(*deviceElement, "DeviceSettings")) {
            // The aperture is a whole, unsigned number in this format, not a free text.
            if (const DOMElement* aperture = child(*settings, "Aperture"))
                device.get_DeviceSettings().set_Aperture(lmx::detail::toInteger<unsigned int>(textOf(*aperture)));
        }
    }
}

// Copies the element tree into a freshly made model, level by level. It checks neither for
// required members nor for unknown elements; the one way it refuses content is a BadValue from a
// conversion.
void readDocument(const DOMElement& root, CxF& document) {
    if (const DOMElement* preamble = child(root, "Preamble")) {
        if (const DOMElement* headerElement = child(*preamble, "Header")) {
            Header& header = document.get_Preamble().get_Header();
            readChangeHistory(*headerElement, header);
            readText(*headerElement, "Creator", header, &Header::set_Creator);
            readText(*headerElement, "CreatorVersion", header, &Header::set_CreatorVersion);
            readText(*headerElement, "Name", header, &Header::set_Name);
            readText(*headerElement, "Comments", header, &Header::set_Comments);
        }
    }
    forEach(root, "ColorQualityControl", [&](const DOMElement& groupElement) {
        document.append_ColorQualityControl();
        // The reference is taken after the append and used until the next group is appended. The
        // appends inside the lambda go to the group's own lists and so cannot move the group
        // itself.
        ColorQualityControlType& group = document.back_ColorQualityControl();
        readText(groupElement, "Name", group, &ColorQualityControlType::set_Name);
        readChangeHistory(groupElement, group);
        forEach(groupElement, "StandardAndMeasurement", [&](const DOMElement& pairElement) {
            group.append_StandardAndMeasurement();
            StandardAndMeasurementType& pair = group.back_StandardAndMeasurement();
            if (const DOMElement* standard = child(pairElement, "Standard"))
                readColorAndDevice(*standard, pair.get_Standard());
            forEach(pairElement, "Measurement", [&](const DOMElement& e) {
                pair.append_Measurement();
                readColorAndDevice(e, pair.back_Measurement());
            });
        });
    });
}

// Something the file cannot say: a date out of range.
struct NotWritable {};

using lmx::detail::escaped;
using lmx::detail::numberText;
using lmx::detail::XmlText;

// Throws NotWritable where no text can be made; writeFile catches it before a file is touched.
std::string dateText(const lmx::c_datetime& date) {
    const auto text = lmx::detail::formatDateTime(date);
    if (!text) throw NotWritable{};
    return *text;
}

template <class T>
void writeChangeHistory(XmlText& xml, const T& source) {
    for (std::size_t i = 0; i < source.size_ChangeHistory(); ++i)
        xml.leaf("ChangeHistory", dateText(source.get_ChangeHistory(i)));
}

// The xsi prefix is bound on the root element by documentText, so this attribute is usable in
// elements below that root.
const lmx::detail::Attributes kNil = {{"xsi:nil", "true"}};

// Writes the elements in a fixed order and keeps the outer ones even when they have nothing to
// hold, so that readSpecification finds the same structure again.
void writeSpecification(XmlText& xml, const ColorSpaceSpecificationSpectrumSpectral& spec) {
    xml.open("ColorSpaceSpecificationSpectrumSpectral");
    writeChangeHistory(xml, spec);
    if (spec.get_Spectrum().isset_SpectrumType()) {
        xml.open("Spectrum");
        xml.leaf("SpectrumType", std::to_string(spec.get_Spectrum().getenum_SpectrumType()));
        xml.close("Spectrum");
    } else {
        // An unset type still gives an empty Spectrum element instead of none.
        xml.leaf("Spectrum", std::string());
    }
    const GeometryChoice& geometry = spec.get_GeometryChoice();
    xml.open("GeometryChoice");
    // At most one alternative is written, in line with the reader, which takes one. With nothing
    // chosen the GeometryChoice element stays empty.
    switch (geometry.getchosen()) {
        case GeometryChoice::kAngle: xml.leaf("Angle", numberText(geometry.get_Angle())); break;
        case GeometryChoice::kUnknownGeometry:
            // Free text has to be escaped before it goes into a leaf; the numbers and enumeration
            // values beside it contain no markup characters and go in as they are.
            xml.leaf("UnknownGeometry", escaped(geometry.get_UnknownGeometry(), false));
            break;
        case GeometryChoice::kSphereGeometry:
            xml.leaf("SphereGeometry", std::to_string(geometry.getenum_SphereGeometry()));
            break;
        default: break;
    }
    xml.close("GeometryChoice");
    // A nil filter becomes an empty element with the nil mark and no DeviceFilterType, which the
    // reader skips as a whole.
    if (spec.isnil_DeviceFilter()) {
        xml.leaf("DeviceFilter", std::string(), kNil);
    } else {
        xml.open("DeviceFilter");
        xml.leaf("DeviceFilterType", std::to_string(spec.get_DeviceFilter().getenum_DeviceFilterType()));
        xml.close("DeviceFilter");
    }
    const DevicePolarization& polarization = spec.get_DevicePolarization();
    xml.open("DevicePolarization");
    // The nil mark goes on the inner element, where readSpecification looks for it; the outer one
    // is written in both cases.
    if (polarization.isnil_DevicePolarization())
        xml.leaf("DevicePolarization", std::string(), kNil);
    else
        xml.leaf("DevicePolarization", polarization.get_DevicePolarization() ? "true" : "false");
    xml.close("DevicePolarization");
    xml.close("ColorSpaceSpecificationSpectrumSpectral");
}

void writeColorSpace(XmlText& xml, const sg_ColorSpace& colorSpace) {
    // An entry that is not spectral becomes an empty ColorSpace element, so the number and order
    // of the entries survive writing and reading.
    if (colorSpace.getchosen() != sg_ColorSpace::kColorSpaceSpectral) {
        xml.leaf("ColorSpace", std::string());
        return;
    }
    const ColorSpaceSpectralType& spectral = colorSpace.get_ColorSpaceSpectral();
    xml.open("ColorSpace");
    xml.open("ColorSpaceSpectral");
    if (spectral.isset_Name()) xml.leaf("Name", escaped(spectral.get_Name(), false));
    writeChangeHistory(xml, spectral);
    for (std::size_t i = 0; i < spectral.size_ReflectancePoint(); ++i) {
        const ReflectancePointType& point = spectral.get_ReflectancePoint(i);
        xml.open("ReflectancePoint");
        xml.leaf("Wavelength", numberText(point.get_Wavelength()));
        xml.leaf("ReflectancePointType", numberText(point.get_ReflectancePointType()));
        xml.close("ReflectancePoint");
    }
    writeSpecification(xml, spectral.get_ColorSpaceSpecificationSpectrumSpectral());
    xml.close("ColorSpaceSpectral");
    xml.close("ColorSpace");
}

// The name is the enclosing element, "Standard" or "Measurement"; all below it is the same for
// both.
void writeColorAndDevice(XmlText& xml, std::string_view name, const ColorAndDevice& entry) {
    xml.open(name);
    const ColorType& color = entry.get_Color();
    xml.open("Color");
    xml.leaf("ColorName", escaped(color.get_ColorName(), false));
    writeChangeHistory(xml, color);
    for (std::size_t i = 0; i < color.size_ColorSpace(); ++i) writeColorSpace(xml, color.get_ColorSpace(i));
    xml.close("Color");
    const DeviceType& device = entry.get_Device();
    xml.open("Device");
    // Empty device texts are left out altogether, whereas ColorName above is written even when
    // empty.
    if (!device.get_Manufacturer().empty()) xml.leaf("Manufacturer", escaped(device.get_Manufacturer(), false));
    if (!device.get_Model().empty()) xml.leaf("Model", escaped(device.get_Model(), false));
    if (!device.get_SerialNumber().empty()) xml.leaf("SerialNumber", escaped(device.get_SerialNumber(), false));
    if (device.get_DeviceSettings().isset_Aperture()) {
        xml.open("DeviceSettings");
        xml.leaf("Aperture", std::to_string(device.get_DeviceSettings().get_Aperture()));
        xml.close("DeviceSettings");
    } else {
        // Without an aperture the element is still written, but empty, and reads back as an unset
        // aperture.
        xml.leaf("DeviceSettings", std::string());
    }
    xml.close("Device");
    xml.close(name);
}

// Builds the whole document in memory. Each open needs its close in reverse order, so an element
// added here must be closed before the one around it.
std::string documentText(const CxF& document) {
    XmlText xml("");
    // The default namespace puts all the unprefixed elements below into the document's namespace;
    // the reader matches on it and would find none of them without it.
    xml.open("CxF", {{"xmlns", std::string(kNamespace)}, {"xmlns:xsi", std::string(kInstanceNamespaceUtf8)}});
    const Header& header = document.get_Preamble().get_Header();
    xml.open("Preamble");
    xml.open("Header");
    writeChangeHistory(xml, header);
    xml.leaf("Creator", escaped(header.get_Creator(), false));
    xml.leaf("CreatorVersion", escaped(header.get_CreatorVersion(), false));
    xml.leaf("Name", escaped(header.get_Name(), false));
    if (header.isset_Comments()) xml.leaf("Comments", escaped(header.get_Comments(), false));
    xml.close("Header");
    xml.close("Preamble");
    // Follows the nesting that readDocument expects: groups, in them pairs, and in each pair one
    // standard followed by its measurements.
    for (std::size_t g = 0; g < document.size_ColorQualityControl(); ++g) {
        const ColorQualityControlType& group = document.get_ColorQualityControl(g);
        xml.open("ColorQualityControl");
        xml.leaf("Name", escaped(group.get_Name(), false));
        writeChangeHistory(xml, group);
        for (std::size_t p = 0; p < group.size_StandardAndMeasurement(); ++p) {
            const StandardAndMeasurementType& pair = group.get_StandardAndMeasurement(p);
            xml.open("StandardAndMeasurement");
            writeColorAndDevice(xml, "Standard", pair.get_Standard());
            for (std::size_t m = 0; m < pair.size_Measurement(); ++m)
                writeColorAndDevice(xml, "Measurement", pair.get_Measurement(m));
            xml.close("StandardAndMeasurement");
        }
        xml.close("ColorQualityControl");
    }
    xml.close("CxF");
    return xml.text();
}

}  // namespace

// Each stage has an error code of its own: a file that did not open, text that is not XML, another
// root element, and a value that cannot be converted.
lmx::elmx_error CxF::unmarshal(const lmx::c_xml_reader_file& reader) {
    if (!reader.is_open()) return reader.error();
    const KORVELT::XmlDocPtr xml = lmx::detail::parseBytes(reader.bytes());
    if (!xml) return lmx::ELMX_NOT_WELL_FORMED;
    const DOMElement* root = KORVELT::xml::getRootElement(xml);
    // Name and namespace must both match, so a CxF root of another namespace is turned down before
    // any content is read.
    if (root == nullptr || !lmx::detail::isElementOf(root, kNamespaceUtf16, "CxF")) return lmx::ELMX_UNEXPECTED_ELEMENT;
    // Reads into a local model that replaces this object only at the end, so after a bad value the
    // object still holds what it held before.
    CxF parsed;
    try {
        readDocument(*root, parsed);
    } catch (const BadValue&) {
        return lmx::ELMX_BAD_VALUE;
    }
    *this = std::move(parsed);
    return lmx::ELMX_OK;
}

// The text is complete before storeFile is called, so a date that cannot be written returns
// ELMX_VALUE_NOT_SET and leaves an existing file as it was.
lmx::elmx_error CxF::writeFile(const wchar_t* path) const {
    // Covers a null pointer and an empty path, both of which return before the document text is
    // built.
    if (path == nullptr || *path == 0) return lmx::ELMX_WRITE_FAILED;
    std::string text;
    try {
        text = documentText(*this);
    } catch (const NotWritable&) {
        return lmx::ELMX_VALUE_NOT_SET;
    }
    return lmx::detail::storeFile(ov::to_utf8(std::wstring(path)), text);
}

}  // namespace swatchml_v2
