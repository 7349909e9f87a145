// The material item: root of the item tree over one material, holding its representation
// items (the preferred one first), its name and its example spectra.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "axf/resource/item.h"
#include "libs/color/spectrum.h"

namespace axf {
class AxFFile;
class AxFMaterialNode;
class AxFRepresentationNode;
}  // namespace axf

namespace axf::resource {

class AxFRepresentationItem;

class AxFMaterialItem : public AxFItem {
public:
    AxFMaterialItem();
    // Reads every representation, the edited ones first with preferEdited; data loaded once.
    AxFMaterialItem(AxFMaterialNode* material, bool preferEdited);
    // One representation, with the name and spectra of the material above it.
    explicit AxFMaterialItem(AxFRepresentationNode* representation);
    ~AxFMaterialItem() override;

    void setPhysicalWidth(double mm) override;
    void setPhysicalHeight(double mm) override;
    std::pair<std::uint32_t, std::uint32_t> getMaxResolution() const override;
    std::pair<double, double> getMaxPhysicalSize() const override;
    std::pair<double, double> getMinPhysicalSize() const override;
    std::size_t getChildCount() const override { return children.size(); }
    AxFItem* getChild(std::size_t index) override;
    using AxFItem::getChild;
    void collectResourcePaths(std::set<std::string>& paths) const override;

    // Copy mode 1 gives the copy its own data, shared inside the copy as in the source.
    virtual void assign(const AxFMaterialItem& other, int copyMode);
    virtual std::unique_ptr<AxFMaterialItem> clone(int copyMode) const;

    AxFRepresentationItem* addChild(std::unique_ptr<AxFRepresentationItem> child);
    int indexOfChild(const AxFItem* item) const;
    int getPreferredIndex() const { return children.empty() ? -1 : 0; }
    AxFRepresentationItem* getPreferredChild() const;
    void clearChildren();
    // The first child of a version this system reads.
    AxFRepresentationItem* findFirstSupportedChild() const;

    // Writing (material_writing.cpp): every representation, then their order and preference;
    // false, with nothing written, for a read-only file. versionChanged may be null.
    virtual bool writeToFile(AxFFile& file, const std::string& materialName, int resourceWriteMode, bool toEditGroup,
                             std::shared_ptr<WrittenResourceMap> writtenResources, bool* versionChanged);

    std::vector<std::unique_ptr<AxFRepresentationItem>> children;
    std::string name;
    std::wstring wideName;
    ov::SpectrumArray exampleSpectra;
};

}  // namespace axf::resource
