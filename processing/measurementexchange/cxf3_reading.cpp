// Reading a CxF3 file into the document model over the project's XML parser.
#include "processing/measurementexchange/cxf3_document.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "libs/base/string_conversion.h"
#include "processing/measurementexchange/detail/cxf3_names.h"
#include "processing/measurementexchange/detail/xml_reading.h"
#include "processing/measurementexchange/detail/xs_datetime.h"

namespace cc {

namespace {

using lmx::detail::BadValue;
using lmx::detail::DOMElement;
using lmx::detail::firstChildOf;
using lmx::detail::forEachChildOf;
using lmx::detail::isElementOf;
using lmx::detail::isXmlSpace;
using lmx::detail::parseBytes;
using lmx::detail::sameText;
using lmx::detail::textOf;
using lmx::detail::toBoolean;
using lmx::detail::toDouble;
using lmx::detail::toInteger;
using lmx::detail::trimmedAscii;

// The null test comes first because an element in no namespace has a null URI, from which a string
// view must not be made.
bool inNamespace(const DOMElement* element) {
    const XMLCh* uri = element->getNamespaceURI();
    return uri != nullptr && std::u16string_view(uri) == detail::kNamespace;
}

// This and the two helpers below fix the CxF namespace, so elements are matched by namespace and
// local name, whatever prefix the file uses.
bool isElement(const DOMElement* element, std::string_view localName) {
    return isElementOf(element, detail::kNamespace, localName);
}

template <class F>
void forEachChild(const DOMElement* parent, std::string_view localName, F&& visit) {
    forEachChildOf(parent, detail::kNamespace, localName, std::forward<F>(visit));
}

const DOMElement* firstChild(const DOMElement* parent, std::string_view localName) {
    return firstChildOf(parent, detail::kNamespace, localName);
}

// Attributes of the CxF elements carry no prefix, so they are in no namespace.
const XMLCh* attributeOf(const DOMElement& element, std::u16string_view name) {
    // Xerces wants a null-terminated name, which a string view does not promise, hence the copy.
    const std::u16string key(name);
    // Asking for the attribute node rather than its value keeps an absent attribute (null) apart
    // from an empty one (""). The text returned belongs to the DOM document and lives only as long
    // as that does.
    const xercesc::DOMAttr* attribute = element.getAttributeNodeNS(nullptr, key.c_str());
    return attribute != nullptr ? attribute->getValue() : nullptr;
}

// Calls the setter only when the attribute is there, so a field whose attribute is missing stays
// unset. An empty attribute is still set, as empty text.
template <class Set>
void readText(const DOMElement& element, std::u16string_view name, Set&& set) {
    if (const XMLCh* value = attributeOf(element, name)) set(KORVELT::xml::toWString(value));
}

// Enum numbers are positions in the text table counted from 1: a match with the third text gives
// 3. Unknown text gives 0 and does not fail the file. Reordering a table therefore changes what
// the numbers mean.
template <std::size_t N>
int toEnum(const std::wstring& text, const std::array<std::string_view, N>& texts) {
    const std::string t = trimmedAscii(text);
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == t) return static_cast<int>(i) + 1;
    }
    return 0;
}

// A date that does not read stays the default date rather than failing the whole file.
lmx::c_datetime toDateTime(const std::wstring& text) {
    return lmx::detail::parseDateTime(text).value_or(lmx::c_datetime{});
}

}  // namespace

// Walks the DOM tree top down and fills the document model, one function per element type. Missing
// elements and attributes are passed over and leave their fields unset. A BadValue thrown at any
// depth is not handled on the way up; it ends the reading in read().
struct DocumentReader {
    // Splits the element's text at XML white space and appends each piece as a number. For " 0.1",
    // a line break and "0.2 " the pieces start at positions 1 and 5; the space at the end leaves
    // an empty piece, which is dropped.
    static void readSpectrumValues(const DOMElement& element, SpectrumValue& spectrum) {
        const std::string text = ov::to_plain_ascii_string(textOf(element), '?');
        std::size_t pos = 0;
        while (pos < text.size()) {
            while (pos < text.size() && isXmlSpace(text[pos])) ++pos;
            std::size_t end = pos;
            while (end < text.size() && !isXmlSpace(text[end])) ++end;
            // The test for a non-empty piece matters when the text ends in white space: the skip
            // then stops at the end of the text with nothing left to convert.
            if (end > pos) spectrum.values_.push_back(toDouble(text.substr(pos, end - pos)));
            pos = end;
        }
    }

    // The attributes that all kinds of colour value share. The reading adaptor groups values by
    // exactly these two.
    static void readColorValue(const DOMElement& element, ColorValue& value) {
        readText(element, u"ColorSpecification", [&](const std::wstring& v) { value.set_ColorSpecification(v); });
        readText(element, u"Name", [&](const std::wstring& v) { value.set_Name(v); });
    }

    static void readColorValues(const DOMElement& element, ColorValues& values) {
        for (DOMElement* child = element.getFirstElementChild(); child != nullptr;
             child = child->getNextElementSibling()) {
            // Elements of foreign namespaces are skipped and leave no entry, unlike unknown names
            // within the CxF namespace, which are recorded below.
            if (!inNamespace(child)) continue;
            // The position in the name table becomes the choice number, so the table's order has
            // to agree with the cases below and with those in the reading adaptor.
            int choice = detail::kOtherColorValue;
            for (std::size_t i = 0; i < detail::kColorValueNames.size(); ++i) {
                if (sameText(child->getLocalName(), detail::kColorValueNames[i])) choice = static_cast<int>(i);
            }
            // One entry is appended for each CxF child, known or not, which keeps the entries in
            // document order.
            values.append_inner_ColorValues();
            inner_ColorValues& inner = values.back_inner_ColorValues();
            // Shared by the four spectrum kinds: attributes first, then the optional start
            // wavelength, read as an unsigned 16-bit number, then the values.
            auto spectrum = [&](SpectrumValue& s) {
                readColorValue(*child, s);
                if (const XMLCh* start = attributeOf(*child, u"StartWL"))
                    s.set_StartWL(toInteger<std::uint16_t>(KORVELT::xml::toWString(start)));
                readSpectrumValues(*child, s);
            };
            // The spectrum cases set no choice number themselves and rely on the getter to select
            // the alternative. An unknown element gets just its number, without its attributes.
            switch (choice) {
                case 0: spectrum(inner.get_ReflectanceSpectrum()); break;
                case 1: spectrum(inner.get_TransmittanceSpectrum()); break;
                case 2: spectrum(inner.get_EmissiveSpectrum()); break;
                case 3: spectrum(inner.get_CustomSpectrum()); break;
                case detail::kOtherColorValue: inner.chosen_ = choice; break;
                // For the remaining known kinds only the spec reference and the name are kept; the
                // colour coordinates in their child elements are not read.
                default: readColorValue(*child, inner.choose<ColorValue>(choice)); break;
            }
        }
    }

    // Single elements are looked up with firstChild, so repeats of CreationDate, ColorValues or
    // PhysicalAttributes after the first are ignored, while each Gloss gets an entry of its own.
    static void readObject(const DOMElement& element, Object& object) {
        readText(element, u"ObjectType", [&](const std::wstring& v) { object.set_ObjectType(v); });
        readText(element, u"Name", [&](const std::wstring& v) { object.set_Name(v); });
        readText(element, u"Id", [&](const std::wstring& v) { object.set_Id(v); });
        if (const DOMElement* date = firstChild(&element, "CreationDate"))
            object.set_CreationDate(toDateTime(textOf(*date)));
        // The getter is called only when the element exists, so a missing one stays unset, which
        // the reading adaptor tests before it asks for the values.
        if (const DOMElement* values = firstChild(&element, "ColorValues"))
            readColorValues(*values, object.get_ColorValues());
        if (const DOMElement* physical = firstChild(&element, "PhysicalAttributes")) {
            PhysicalAttributes& attributes = object.get_PhysicalAttributes();
            forEachChild(physical, "Gloss", [&](const DOMElement& gloss) {
                attributes.append_Gloss();
                Gloss& g = attributes.back_Gloss();
                // The number is the element's text; the method, from which the reading adaptor
                // later takes the angle, is an attribute and may be absent.
                g.set_Gloss(toDouble(textOf(gloss)));
                readText(gloss, u"Method", [&](const std::wstring& v) { g.set_Method(v); });
            });
        }
    }

    // Takes the first child that names a known geometry. With an unknown element, then alternative
    // 2, then alternative 4, the first gives -1 and is passed over, the second is read, and the
    // third is never looked at.
    static void readGeometryChoice(const DOMElement& element, GeometryChoice& choice) {
        for (DOMElement* child = element.getFirstElementChild(); child != nullptr;
             child = child->getNextElementSibling()) {
            int number = -1;
            for (std::size_t i = 0; i < detail::kGeometryChoiceNames.size(); ++i) {
                if (isElement(child, detail::kGeometryChoiceNames[i])) number = static_cast<int>(i);
            }
            switch (number) {
                case 0:
                // These two alternatives are recorded by number alone; nothing inside their
                // elements is read.
                case 3: choice.choose(number); break;
                case 1: choice.setenum_SphereGeometry(toEnum(textOf(*child), detail::kSphereGeometryTexts)); break;
                case 2: readSingleAngle(*child, choice.get_SingleAngle()); break;
                case 4: readMultiAngle(*child, choice.get_MultiAngle()); break;
                // Here continue goes on with the loop over the children, whereas break only leaves
                // the switch and reaches the return below.
                default: continue;
            }
            return;  // one alternative is chosen: the first the element holds
        }
    }

    // The three parts are independent: a file may give the angles without a configuration or the
    // other way round, and what is missing stays unset.
    static void readSingleAngle(const DOMElement& element, SingleAngle& angle) {
        if (const DOMElement* c = firstChild(&element, "SingleAngleConfiguration"))
            angle.setenum_SingleAngleConfiguration(toEnum(textOf(*c), detail::kSingleAngleConfigurationTexts));
        if (const DOMElement* c = firstChild(&element, "IlluminationAngle"))
            angle.set_IlluminationAngle(toDouble(textOf(*c)));
        if (const DOMElement* c = firstChild(&element, "MeasurementAngle"))
            angle.set_MeasurementAngle(toDouble(textOf(*c)));
    }

    static void readMultiAngle(const DOMElement& element, MultiAngle& multi) {
        // The element becomes a single group that holds its BRDF angles in document order. The
        // group is appended even when the element has none.
        multi.append_inner_MultiAngleType();
        inner_MultiAngleType& group = multi.back_inner_MultiAngleType();
        forEachChild(&element, "BRDFAngle", [&](const DOMElement& brdf) {
            group.append_BRDFAngle();
            BRDFAngle& angle = group.back_BRDFAngle();
            readText(brdf, u"Notation", [&](const std::wstring& v) { angle.set_Notation(v); });
            if (const DOMElement* c = firstChild(&brdf, "IlluminationAngle"))
                angle.set_IlluminationAngle(toDouble(textOf(*c)));
            if (const DOMElement* c = firstChild(&brdf, "Aspecular")) angle.set_Aspecular(toDouble(textOf(*c)));
            if (const DOMElement* c = firstChild(&brdf, "Azimuth")) angle.set_Azimuth(toDouble(textOf(*c)));
        });
    }

    // Manufacturer, model and serial number are kept as free text. The enumerated fields go
    // through toEnum, so an unknown text there becomes 0 and the file still reads.
    static void readDevice(const DOMElement& element, Device& device) {
        if (const DOMElement* c = firstChild(&element, "Manufacturer")) device.set_Manufacturer(textOf(*c));
        if (const DOMElement* c = firstChild(&element, "Model")) device.set_Model(textOf(*c));
        if (const DOMElement* c = firstChild(&element, "SerialNumber")) device.set_SerialNumber(textOf(*c));
        if (const DOMElement* c = firstChild(&element, "DeviceClass"))
            device.setenum_DeviceClass(toEnum(textOf(*c), detail::kDeviceClassTexts));
        if (const DOMElement* c = firstChild(&element, "DeviceFilter"))
            device.setenum_DeviceFilter(toEnum(textOf(*c), detail::kDeviceFilterTexts));
        if (const DOMElement* c = firstChild(&element, "DeviceIllumination"))
            device.setenum_DeviceIllumination(toEnum(textOf(*c), detail::kDeviceIlluminationTexts));
        if (const DOMElement* c = firstChild(&element, "DevicePolarization"))
            device.set_DevicePolarization(toBoolean(textOf(*c)));
    }

    static void readMeasurementSpec(const DOMElement& element, MeasurementSpec& spec) {
        if (const DOMElement* c = firstChild(&element, "MeasurementType"))
            spec.setenum_MeasurementType(toEnum(textOf(*c), detail::kMeasurementTypeTexts));
        if (const DOMElement* c = firstChild(&element, "GeometryChoice")) readGeometryChoice(*c, spec.get_GeometryChoice());
        // Start and increment are set separately, so a range may hold only one of them. The
        // increment is signed: "-10" fits its type, while the start wavelength is unsigned.
        if (const DOMElement* c = firstChild(&element, "WavelengthRange")) {
            WavelengthRange& range = spec.get_WavelengthRange();
            if (const XMLCh* v = attributeOf(*c, u"StartWL"))
                range.set_StartWL(toInteger<std::uint16_t>(KORVELT::xml::toWString(v)));
            if (const XMLCh* v = attributeOf(*c, u"Increment"))
                range.set_Increment(toInteger<std::int16_t>(KORVELT::xml::toWString(v)));
        }
        if (const DOMElement* c = firstChild(&element, "LuminanceUnitsType"))
            spec.setenum_LuminanceUnitsType(toEnum(textOf(*c), detail::kLuminanceUnitsTypeTexts));
        if (const DOMElement* c = firstChild(&element, "CalibrationStandard")) spec.set_CalibrationStandard(textOf(*c));
        if (const DOMElement* c = firstChild(&element, "Aperture")) spec.set_Aperture(textOf(*c));
        if (const DOMElement* c = firstChild(&element, "Device")) readDevice(*c, spec.get_Device());
    }

    // The order of the Object elements is kept, and the reading adaptor's measurement index counts
    // in that order. Values and specs are tied only by the text of the spec's Id, which is not
    // checked here, so it does not matter which collection is read first.
    static void readResources(const DOMElement& element, Resources& resources) {
        if (const DOMElement* objects = firstChild(&element, "ObjectCollection")) {
            ObjectCollection& collection = resources.get_ObjectCollection();
            forEachChild(objects, "Object", [&](const DOMElement& object) {
                collection.append_Object();
                readObject(object, collection.back_Object());
            });
        }
        if (const DOMElement* specs = firstChild(&element, "ColorSpecificationCollection")) {
            ColorSpecificationCollection& collection = resources.get_ColorSpecificationCollection();
            forEachChild(specs, "ColorSpecification", [&](const DOMElement& spec) {
                collection.append_ColorSpecification();
                ColorSpecification& s = collection.back_ColorSpecification();
                readText(spec, u"Id", [&](const std::wstring& v) { s.set_Id(v); });
                if (const DOMElement* ms = firstChild(&spec, "MeasurementSpec")) readMeasurementSpec(*ms, s.get_MeasurementSpec());
            });
        }
    }

    static void readFileInformation(const DOMElement& element, FileInformation& info) {
        if (const DOMElement* c = firstChild(&element, "Creator")) info.set_Creator(textOf(*c));
        if (const DOMElement* c = firstChild(&element, "CreationDate")) info.set_CreationDate(toDateTime(textOf(*c)));
        if (const DOMElement* c = firstChild(&element, "Description")) info.set_Description(textOf(*c));
        // Tags may repeat; each is kept in document order, even when names are equal.
        forEachChild(&element, "Tag", [&](const DOMElement& tag) {
            info.append_Tag();
            Tag& t = info.back_Tag();
            readText(tag, u"Name", [&](const std::wstring& v) { t.set_Name(v); });
            readText(tag, u"Value", [&](const std::wstring& v) { t.set_Value(v); });
        });
    }

    // Tells the failures apart by code: XML that does not parse, a root other than CxF, and a
    // value that does not convert. On a bad value the document is left partly filled, so the
    // caller has to discard it.
    static lmx::elmx_error read(const std::string& bytes, CxF& document) {
        // Must stay alive for the whole function, since the elements and attribute texts used
        // below belong to it.
        const KORVELT::XmlDocPtr xml = parseBytes(bytes);
        if (!xml) return lmx::ELMX_NOT_WELL_FORMED;
        const DOMElement* root = KORVELT::xml::getRootElement(xml);
        if (root == nullptr || !isElement(root, "CxF")) return lmx::ELMX_UNEXPECTED_ELEMENT;
        try {
            // Both parts are optional: a bare CxF root reads without error and gives a document
            // with no measurements.
            if (const DOMElement* c = firstChild(root, "FileInformation")) readFileInformation(*c, document.get_FileInformation());
            if (const DOMElement* c = firstChild(root, "Resources")) readResources(*c, document.get_Resources());
        } catch (const BadValue&) {
            return lmx::ELMX_BAD_VALUE;
        }
        return lmx::ELMX_OK;
    }
};

lmx::elmx_error CxF::unmarshal(const wchar_t* path) {
    // A null path is treated as an empty one, because a string must not be constructed from a null
    // pointer.
    const lmx::c_xml_reader_file file(path != nullptr ? std::wstring(path) : std::wstring());
    if (!file.is_open()) return file.error();
    // Read into a separate document and moved over only on success, so a failed read leaves this
    // object as it was.
    CxF parsed;
    const lmx::elmx_error code = DocumentReader::read(file.bytes(), parsed);
    if (code == lmx::ELMX_OK) *this = std::move(parsed);
    return code;
}

}  // namespace cc
