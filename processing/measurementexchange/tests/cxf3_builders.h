// Small CxF3 documents for the reader tests, filled through the document model.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "processing/measurementexchange/cxf3_document.h"

namespace cxf_test {

// An empty optional leaves the field unset, which differs from setting an empty string.
struct DeviceTexts {
    std::optional<std::wstring> manufacturer, model, serialNumber;
};

// Returns the element inside the document, not a copy, so callers go on filling it. A repeated id
// is not checked.
inline cc::ColorSpecification& addSpec(cc::CxF& document, const std::wstring& id) {
    cc::ColorSpecificationCollection& specs = document.get_Resources().get_ColorSpecificationCollection();
    specs.append_ColorSpecification();
    cc::ColorSpecification& spec = specs.back_ColorSpecification();
    spec.set_Id(id);
    return spec;
}

inline cc::Device& setDevice(cc::MeasurementSpec& ms, const DeviceTexts& texts) {
    cc::Device& device = ms.get_Device();
    if (texts.manufacturer) device.set_Manufacturer(*texts.manufacturer);
    if (texts.model) device.set_Model(*texts.model);
    if (texts.serialNumber) device.set_SerialNumber(*texts.serialNumber);
    return device;
}

// Only start and step are stored, so a value's wavelength follows from its position: with 400 and
// 10 the third value lies at 420. The signed step also allows descending ranges.
inline void setRange(cc::MeasurementSpec& ms, std::uint16_t startWL, std::int16_t increment) {
    cc::WavelengthRange range;
    range.set_StartWL(startWL);
    range.set_Increment(increment);
    ms.assign_WavelengthRange(range);
}

// The configuration is the raw enum number of the document model; addAnnularSpec passes 1.
inline void setSingleAngle(cc::MeasurementSpec& ms, int configuration, double illumination, double measurement) {
    cc::SingleAngle& angle = ms.get_GeometryChoice().get_SingleAngle();
    angle.setenum_SingleAngleConfiguration(configuration);
    angle.set_IlluminationAngle(illumination);
    angle.set_MeasurementAngle(measurement);
}

// A spec on a generic single-angle instrument with an annular 45/0 geometry and a 400/10 grid.
inline cc::MeasurementSpec& addAnnularSpec(cc::CxF& document, const std::wstring& id, const DeviceTexts& texts,
                                           const std::wstring& aperture = L"6") {
    cc::MeasurementSpec& ms = addSpec(document, id).get_MeasurementSpec();
    setDevice(ms, texts);
    setSingleAngle(ms, 1, 45, 0);
    // The aperture is text in this model, so a test can also pass a string that is not a number.
    ms.set_Aperture(aperture);
    setRange(ms, 400, 10);
    return ms;
}

// Adds the object without colour values or physical attributes; addReflectance and addGloss fill
// the returned reference.
inline cc::Object& addObject(cc::CxF& document, const std::wstring& id, const std::wstring& name) {
    cc::ObjectCollection& objects = document.get_Resources().get_ObjectCollection();
    objects.append_Object();
    cc::Object& object = objects.back_Object();
    object.set_ObjectType(L"Measurement");
    object.set_Id(id);
    object.set_Name(name);
    return object;
}

// The spec argument is the id given to addSpec, and nothing here checks that it exists. Each call
// appends another entry, so one object can carry several spectra.
inline void addReflectance(cc::Object& object, const std::wstring& spec, const std::vector<double>& values,
                           const std::optional<std::wstring>& name = std::nullopt) {
    cc::ColorValues& colorValues = object.get_ColorValues();
    colorValues.append_inner_ColorValues();
    cc::ReflectanceSpectrum& spectrum = colorValues.back_inner_ColorValues().get_ReflectanceSpectrum();
    spectrum.set_ColorSpecification(spec);
    if (name) spectrum.set_Name(*name);
    for (const double v : values) spectrum.append_ReflectanceSpectrum(v);
}

// Repeated calls add further gloss entries. Without a method the field stays unset.
inline void addGloss(cc::Object& object, double value, const std::optional<std::wstring>& method) {
    cc::PhysicalAttributes& physical = object.get_PhysicalAttributes();
    physical.append_Gloss();
    physical.back_Gloss().set_Gloss(value);
    if (method) physical.back_Gloss().set_Method(*method);
}

}  // namespace cxf_test
