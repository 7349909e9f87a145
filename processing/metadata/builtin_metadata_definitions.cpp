// The metadata definitions compiled into the device XML import: the material identification,
// measuring device, processing software and processing options of the scanner's materials.
// UTF-16 with its byte-order mark, as the definition files of the scanner's software are.
#include "processing/metadata/measurement_xml_import.h"

namespace KORVELT::xml {

// Hands out one null-terminated literal with static storage, so a caller may keep the pointer for
// the whole run and must not free it. By the element rules in definition_reader.cpp each Property
// here takes its node path from the Group around it, as none gives an AxFNode of its own, and the
// slash in a group's AxFNode splits it into two path components. IDs must stay unique over the
// whole text, groups and properties together, since a repeated ID makes the reader drop the later
// element.
const char16_t* builtInMetaDataDefinitions() {
    // The byte-order mark sits in an ordinary literal because a raw literal would keep the escape
    // as plain characters; the compiler joins the two. The XML declaration must follow the mark at
    // once, with not even a line break between them, so the text starts right after the opening
    // bracket. In an enumeration AxFValue is the value the reader checks and registers, while
    // DisplayName is just a label and may repeat: ProcessingSheen shows Yes for three different
    // values. ID and AxFProperty are separate names too, as MaterialType with Type shows, so
    // changing one does not change the other.
    return u"\uFEFF" uR"XML(<?xml version="1.0" encoding="utf-16"?>
<AxFMetaDataDefinitions ID="Orvane" DisplayName="Orvane" Language="En" AxFNode="com.orvane" Version="1.03">
  <Properties>
    <Group ID="MaterialIdentification" DisplayName="Material Identification" AxFNode="com.orvane/MaterialIdentification">
      <Property ID="MaterialVendor" AxFProperty="MaterialVendor" DataType="String" DisplayName="Vendor" DefaultValue="Orvane"/>
      <Property ID="MaterialCatalog" AxFProperty="MaterialCatalog" DataType="String" DisplayName="Catalog"/>
      <Property ID="MaterialID" AxFProperty="MaterialId" DataType="String" DisplayName="Material ID"/>
      <Property ID="MaterialType" AxFProperty="Type" DataType="String" DisplayName="Type"/>
      <Property ID="MaterialCreator" AxFProperty="MaterialCreator" DataType="String" DisplayName="Creator"/>
      <Property ID="CreationTimeStamp" AxFProperty="TimeStamp" DataType="DateTime" DisplayName="Creation Date/Time" Editable="False"/>
      <Property ID="CreationPlace" AxFProperty="Place" DataType="String" DisplayName="Created at"/>
      <Property ID="MaterialOwner" AxFProperty="MaterialOwner" DataType="String" DisplayName="Owner"/>
      <Property ID="MaterialPartNumber" AxFProperty="MaterialPartNumber" DataType="String" DisplayName="Part Number"/>
    </Group>
    <Group ID="MeasuringDevice" DisplayName="Measuring Device" AxFNode="com.orvane/MeasuringDevice">
      <Property ID="DeviceType" AxFProperty="DeviceType" DataType="String" DisplayName="Type" Editable="False"/>
      <Property ID="DeviceModel" AxFProperty="DeviceModel" DataType="String" DisplayName="Model" Editable="False"/>
      <Property ID="DeviceSerialNumber" AxFProperty="DeviceSerialNumber" DataType="String" DisplayName="Serial Number" Editable="False"/>
      <Property ID="DeviceRevision" AxFProperty="DeviceRevision" DataType="String" DisplayName="Revision" Editable="False"/>
      <Property ID="DeviceSDKVersion" AxFProperty="DeviceSDKVersion" DataType="String" DisplayName="SDK Version" Editable="False"/>
    </Group>
    <Group ID="ProcessingSoftware" DisplayName="Processing Software" AxFNode="com.orvane/ProcessingSoftware">
      <Property ID="EncoderVersion" AxFProperty="EncoderVersion" DataType="String" DisplayName="Encoder Version" Editable="False"/>
    </Group>
    <Group ID="ProcessingOptions" DisplayName="Processing Options" AxFNode="com.orvane/ProcessingOptions">
      <Property ID="ProcessingMaterialClass" AxFProperty="ProcessingMaterialClass" DataType="Enumeration" DisplayName="Material Class" Editable="False">
        <Value AxFValue="BRDF" DisplayName="BRDF"/>
        <Value AxFValue="SVBRDF" DisplayName="SVBRDF"/>
        <Value AxFValue="Carpaint" DisplayName="Carpaint"/>
        <Value AxFValue="Translucent" DisplayName="Translucent"/>
        <Value AxFValue="PlanarBRDF" DisplayName="Planar BRDF"/>
      </Property>
      <Property ID="ProcessingBrdfModel" AxFProperty="ProcessingBrdfModel" DataType="Enumeration" DisplayName="BRDF Model" Editable="False" Visible="False">
        <Value AxFValue="Ward" DisplayName="Ward"/>
        <Value AxFValue="GGX" DisplayName="GGX"/>
        <Value AxFValue="EPGGX" DisplayName="EP-GGX"/>
      </Property>
      <Property ID="ProcessingDirectionality" AxFProperty="ProcessingDirectionality" DataType="Enumeration" DisplayName="Directionality" Editable="False" Visible="False">
        <Value AxFValue="Isotropic" DisplayName="Isotropic"/>
        <Value AxFValue="Anisotropic" DisplayName="Anisotropic"/>
      </Property>
      <Property ID="ProcessingGloss" AxFProperty="ProcessingGloss" DataType="Enumeration" DisplayName="Gloss" Editable="False" Visible="False">
        <Value AxFValue="Low" DisplayName="Low"/>
        <Value AxFValue="Medium" DisplayName="Medium"/>
        <Value AxFValue="High" DisplayName="High"/>
        <Value AxFValue="ClearCoat" DisplayName="Clear Coat"/>
      </Property>
      <Property ID="ProcessingClearCoat" AxFProperty="ProcessingClearCoat" DataType="Enumeration" DisplayName="Clear Coat" Editable="False" Visible="False">
        <Value AxFValue="OrangePeel" DisplayName="Orange Peel"/>
        <Value AxFValue="Smooth" DisplayName="Smooth"/>
        <Value AxFValue="None" DisplayName="None"/>
      </Property>
      <Property ID="ProcessingClearCoatRefraction" AxFProperty="ProcessingClearCoatRefraction" DataType="Boolean" DisplayName="Refraction" Editable="False" Visible="False" FalseText="No" TrueText="Yes"/>
      <Property ID="ProcessingSpeculars" AxFProperty="ProcessingSpeculars" DataType="Enumeration" DisplayName="Speculars" Editable="False" Visible="False">
        <Value AxFValue="White" DisplayName="White"/>
        <Value AxFValue="Colored" DisplayName="Colored"/>
      </Property>
      <Property ID="ProcessingColorVariation" AxFProperty="ProcessingColorVariation" DataType="Enumeration" DisplayName="Color Variation" Editable="False" Visible="False">
        <Value AxFValue="Uniform" DisplayName="Uniform"/>
        <Value AxFValue="SpatiallyVarying" DisplayName="Spatially Varying"/>
      </Property>
      <Property ID="ProcessingTransparency" AxFProperty="ProcessingTransparency" DataType="Enumeration" DisplayName="Transparency" Editable="False" Visible="False">
        <Value AxFValue="None" DisplayName="None"/>
        <Value AxFValue="Achromatic" DisplayName="Achromatic"/>
        <Value AxFValue="Colored" DisplayName="Colored"/>
      </Property>
      <Property ID="ProcessingSampleThickness" AxFProperty="ProcessingSampleThickness" DataType="Decimal" DisplayName="Thickness" Editable="False" Visible="False" Decimals="2" Description="The thickness of the material sample in mm"/>
      <Property ID="ProcessingFresnel" AxFProperty="ProcessingFresnel" DataType="Boolean" DisplayName="Fresnel" Editable="False" Visible="False" FalseText="No" TrueText="Yes"/>
      <Property ID="ProcessingFresnelVariation" AxFProperty="ProcessingFresnelVariation" DataType="Enumeration" DisplayName="Fresnel Variation" Editable="False" Visible="False">
        <Value AxFValue="None" DisplayName="None"/>
        <Value AxFValue="Uniform" DisplayName="Uniform"/>
        <Value AxFValue="SpatiallyVarying" DisplayName="Spatially Varying"/>
      </Property>
      <Property ID="ProcessingSheen" AxFProperty="ProcessingSheen" DataType="Enumeration" DisplayName="Sheen" Editable="False" Visible="False">
        <Value AxFValue="None" DisplayName="No"/>
        <Value AxFValue="Sheen" DisplayName="Yes"/>
        <Value AxFValue="Uniform" DisplayName="Yes"/>
        <Value AxFValue="SpatiallyVarying" DisplayName="Yes"/>
      </Property>
      <Property ID="ProcessingMetallic" AxFProperty="ProcessingMetallic" DataType="Boolean" DisplayName="Metallic" Editable="False" Visible="False" FalseText="No" TrueText="Yes"/>
      <Property ID="ProcessingDisplacement" AxFProperty="ProcessingDisplacement" DataType="Boolean" DisplayName="Displacement" Editable="False" Visible="False" FalseText="No" TrueText="Yes"/>
      <Property ID="ProcessingFlakes" AxFProperty="ProcessingFlakes" DataType="Boolean" DisplayName="Effect Pigments" Editable="False" Visible="False" FalseText="No" TrueText="Yes"/>
      <Property ID="ProcessingCPAFormat" AxFProperty="ProcessingCPAFormat" DataType="Enumeration" DisplayName="Format" Editable="False" Visible="False">
        <Value AxFValue="Format1" DisplayName="CPA Version 1"/>
        <Value AxFValue="Format2" DisplayName="CPA Version 2"/>
        <Value AxFValue="Both" DisplayName="CPA Version 1 and 2"/>
        <Value AxFValue="Format2WithEPSVBRDF" DisplayName="CPA Version 2 with EP-SVBRDF"/>
      </Property>
      <Property ID="ProcessingAxFCompatibility" AxFProperty="ProcessingAxFCompatibility" DataType="Enumeration" DisplayName="Compatibility" Editable="False" Visible="False">
        <Value AxFValue="Refract1" DisplayName="Refractive Clear Coat"/>
        <Value AxFValue="NoRefract1" DisplayName="Non-Refractive Clear Coat"/>
        <Value AxFValue="BaselineDeprecated" DisplayName="Baseline"/>
        <Value AxFValue="DontCare" DisplayName="Don't Care"/>
      </Property>
    </Group>
  </Properties>
</AxFMetaDataDefinitions>
)XML";
}

}  // namespace KORVELT::xml
