// Fresnel variants while editing: the Schlick variants are held with the Fresnel term multiplied
// into the specular colour, and brought back into the file's form around each write. Slots that
// share the changed data without being converted with it get their own copies first.
#include <algorithm>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/nodes/texture_types.h"
#include "axf/resource/resource.h"
#include "axf/resource/tree_view_item.h"

namespace axf::resource {
namespace {

using K = AxFRepresentationKind;
using FresnelVariant = ov::SmartEnum<KORVELT::brdf::EFresnelVariantBase>;
using FV = KORVELT::brdf::EFresnelVariantBase;

// A specular model counts only while its "Fresnel" parameter is true, and a missing parameter
// reads as false. A transmission model counts without that flag.
bool hasFresnelKind(const AxFRepresentationItem& rep) {
    return (rep.kind == K::SpecularModel && rep.getParameter<bool>("Fresnel", false)) || rep.kind == K::TransmissionModel;
}

// The parameter may be missing, so callers test isSet() before they compare the result with a
// variant.
FresnelVariant variantOf(const AxFRepresentationItem& rep, const std::string& name) {
    return FresnelVariant(rep.getParameter<std::wstring>(name, L""));
}

std::wstring nameOf(FV::value_type value) {
    FresnelVariant v;
    v.assign(value);
    return v.wstring();
}

// Fresnel and specular-colour texture types of a kind.
std::pair<std::int32_t, std::int32_t> fresnelPair(std::int32_t kind) {
    // Any kind other than a specular model gets the transmission pair, so callers check the kind
    // before they ask.
    return kind == K::SpecularModel ? std::pair<std::int32_t, std::int32_t>{Fresnel, SpecularColor}
                                    : std::pair<std::int32_t, std::int32_t>{TransmissionFresnel,
                                                                            TransmissionSpecularColor};
}

// Gives null both for an absent slot and for one that is not a tree-view item, so a single test by
// the caller covers both.
TreeViewResourceItem* treeViewSlot(const AxFRepresentationItem& rep, std::int32_t type) {
    return dynamic_cast<TreeViewResourceItem*>(rep.findResourceItem(type, false));
}

boost::shared_ptr<Resource> copyOf(const boost::shared_ptr<Resource>& data) {
    if (!data) return data;
    auto copy = boost::make_shared<Resource>();
    copy->assign(*data);
    return copy;
}

// The data about to change in place, and one copy of each for the slots not converted with it.
struct ChangedData {
    // The first two may be null. detach compares channels against them by pointer, so they must
    // stay the original resources until the linked slots have been visited. The copies are made on
    // first need and reused, so detached slots go on sharing one resource among themselves.
    boost::shared_ptr<Resource> texture, uniform, textureCopy, uniformCopy;

    // Only the channel that holds the changed data is given a copy: another channel of a slot
    // that is linked through one of them keeps its own data.
    void detach(TreeViewResourceItem& item) {
        // Without the null test, a channel that holds nothing would match a slot that has no
        // texture.
        if (texture)
            if (AxFResourceItem* channel = item.getTextureChannel(); channel != nullptr && channel->resource == texture) {
                if (!textureCopy) textureCopy = copyOf(texture);
                channel->setResource(textureCopy, 0);
            }
        if (uniform)
            if (AxFResourceItem* channel = item.getUniformChannel(); channel != nullptr && channel->resource == uniform) {
                if (!uniformCopy) uniformCopy = copyOf(uniform);
                channel->setResource(uniformCopy, 0);
            }
    }

    // `detach` true: the converted slot itself works on copies.
    void replaceInOwnChannels(TreeViewResourceItem& s) {
        // From here the member names the new copy, so the multiplication or division that follows
        // leaves the original resource as it was. The channel is used untested, which requires
        // that the member was read from this same slot.
        if (texture) {
            texture = copyOf(texture);
            s.getTextureChannel()->setResource(texture, 0);
        }
        if (uniform) {
            uniform = copyOf(uniform);
            s.getUniformChannel()->setResource(uniform, 0);
        }
    }
};

// The uniform value is rescaled only under this condition; while the texture is enabled, the
// uniform value is left as it is.
bool usesOnlyUniform(const TreeViewResourceItem& s) { return s.isUniformEnabled() && !s.isTextureEnabled(); }

}  // namespace

bool isFresnelNormalizable(const AxFRepresentationItem& rep) {
    if (!hasFresnelKind(rep)) return false;
    const FresnelVariant v = variantOf(rep, "FresnelVariant");
    return v.isSet() && (v == FV::Schlick1994 || v == FV::Schlick1994Colored);
}

// Both parameters have to agree. Schlick1994Normalized with an external Schlick1994 counts as
// normalized, but with an external Schlick1994Colored it does not, as there would be no matching
// form to go back to.
bool isFresnelNormalized(const AxFRepresentationItem& rep) {
    if (!hasFresnelKind(rep)) return false;
    const FresnelVariant v = variantOf(rep, "FresnelVariant");
    if (!v.isSet()) return false;
    const FresnelVariant external = variantOf(rep, "FresnelVariantExternal");
    if (!external.isSet()) return false;
    if (v == FV::Schlick1994Normalized) return external == FV::Schlick1994;
    if (v == FV::Schlick1994ColoredNoSeparateF0) return external == FV::Schlick1994Colored;
    return false;
}

// Changes parameters and slots only; the specular data is the caller's task. Variants other than
// the two Schlick forms are left untouched.
void setNormalizedFresnelVariant(AxFRepresentationItem& rep, std::int32_t fresnelType) {
    const FresnelVariant v = variantOf(rep, "FresnelVariant");
    if (!v.isSet()) return;
    if (v == FV::Schlick1994) {
        rep.setParameter<std::wstring>("FresnelVariant", nameOf(FV::Schlick1994Normalized));
        rep.setParameter<std::wstring>("FresnelVariantExternal", nameOf(FV::Schlick1994));
    } else if (v == FV::Schlick1994Colored) {
        rep.setParameter<std::wstring>("FresnelVariant", nameOf(FV::Schlick1994ColoredNoSeparateF0));
        rep.setParameter<std::wstring>("FresnelVariantExternal", nameOf(FV::Schlick1994Colored));
        // The coloured form keeps no separate Fresnel slot while normalized, so whoever still
        // needs its data must read it before this call.
        rep.removeResourceItem(fresnelType);
    }
}

// fresnelData is non-null only for the coloured form, whose slot was removed on normalizing. With
// null, the existing Fresnel slot is kept.
void restoreExternalFresnelVariant(TreeViewRepresentationItem& rep, std::int32_t fresnelType,
                                   const boost::shared_ptr<Resource>& fresnelData) {
    // The external name has to be read before the next line erases it.
    rep.setParameter<std::wstring>("FresnelVariant", variantOf(rep, "FresnelVariantExternal").wstring());
    rep.parameters.erase("FresnelVariantExternal");
    if (fresnelData) rep.setResourceData(fresnelType, fresnelData, nullptr);
}

// Multiplies the specular data in place by the evaluated Fresnel term, once for all slots that
// share it. For example, a uniform specular value of 0.8 with a Fresnel mean of 0.05 becomes 0.04.
// True means that the variant was switched, which also happens when the Fresnel slot evaluates to
// nothing.
bool normalizeFresnel(TreeViewRepresentationItem& rep, bool withinRepresentation, bool detach) {
    if ((rep.kind != K::SpecularModel && rep.kind != K::TransmissionModel) || !isFresnelNormalizable(rep)) return false;
    const auto [fType, sType] = fresnelPair(rep.kind);
    TreeViewResourceItem* f = treeViewSlot(rep, fType);
    TreeViewResourceItem* s = treeViewSlot(rep, sType);
    if (f == nullptr || s == nullptr) return false;
    ChangedData data{s->getTextureResource(), s->getUniformResource(), nullptr, nullptr};

    std::vector<TreeViewResourceItem*> remembered;
    for (TreeViewResourceItem* p : s->collectLinkedResourceItems(true, true, withinRepresentation)) {
        auto* r2 = dynamic_cast<TreeViewRepresentationItem*>(p->parent);
        if (r2 == nullptr || (r2->kind != K::SpecularModel && r2->kind != K::TransmissionModel)) continue;
        const auto [f2, s2] = fresnelPair(r2->kind);
        const TreeViewResourceItem* asSpecular = p->getTextureType() == s2 ? p : nullptr;
        // Shared data can take only one Fresnel factor, so a linked representation is converted
        // along only if its Fresnel and its specular resources both match. One with another
        // Fresnel gets a copy of the unmultiplied data instead, which is why this loop runs before
        // the multiplication.
        if (isFresnelNormalizable(*r2) && TreeViewResourceItem::haveSameResources(f, treeViewSlot(*r2, f2)) &&
            TreeViewResourceItem::haveSameResources(s, asSpecular)) {
            // Only the variant changes here, because the shared data is multiplied a single time
            // below.
            setNormalizedFresnelVariant(*r2, f2);
            remembered.push_back(p);
        } else {
            data.detach(*p);
        }
    }

    if (const boost::shared_ptr<Resource> r = f->evaluateResource(false, nullptr)) {
        if (detach) data.replaceInOwnChannels(*s);
        if (data.texture) data.texture->multiply(*r);
        if (data.uniform && usesOnlyUniform(*s)) {
            data.uniform->scale(r->getMeanValue());
            for (TreeViewResourceItem* p : remembered) p->updateSwatch();
            s->updateSwatch();
        }
    }
    // This comes last because the coloured case removes the very slot that f points to.
    setNormalizedFresnelVariant(rep, fType);
    return true;
}

// The inverse of normalizeFresnel: the specular data is divided by the Fresnel term, so 0.04 with
// a mean of 0.05 returns to 0.8. The coloured form has no Fresnel slot to divide by, so one is
// built first.
bool externalizeFresnel(TreeViewRepresentationItem& rep, bool withinRepresentation, bool detach) {
    if ((rep.kind != K::SpecularModel && rep.kind != K::TransmissionModel) || !isFresnelNormalized(rep)) return false;
    // Has to be read before restoreExternalFresnelVariant overwrites the parameter.
    const bool colored = variantOf(rep, "FresnelVariant") == FV::Schlick1994ColoredNoSeparateF0;
    const auto [fType, sType] = fresnelPair(rep.kind);
    TreeViewResourceItem* f = colored ? nullptr : treeViewSlot(rep, fType);
    TreeViewResourceItem* s = treeViewSlot(rep, sType);
    if (s == nullptr || (!colored && f == nullptr)) return false;
    ChangedData data{s->getTextureResource(), s->getUniformResource(), nullptr, nullptr};

    boost::shared_ptr<Resource> d;
    if (colored) {
        ResourceType fresnel;
        fresnel.assign(EResourceTypeBase::Fresnel);
        const double noSize[2] = {0.0, 0.0};
        d = boost::make_shared<Resource>(0, fresnel, noSize, ImageOrigin());
        float m = 1.0f;
        // The largest specular value becomes the new Fresnel value, so a maximum of 0.04 gives a
        // quotient that peaks at 1. A maximum of 0 is raised to 0.005, which avoids dividing by
        // zero, and 1.7 is cut to 1, which leaves the data unchanged.
        if (const auto evaluated = s->evaluateResource(false, nullptr)) m = std::clamp(evaluated->getMaximum(), 0.005f, 1.0f);
        d->setValues({m});
    }

    std::vector<TreeViewResourceItem*> remembered;
    for (TreeViewResourceItem* p : s->collectLinkedResourceItems(true, true, withinRepresentation)) {
        auto* r2 = dynamic_cast<TreeViewRepresentationItem*>(p->parent);
        if (r2 == nullptr || (r2->kind != K::SpecularModel && r2->kind != K::TransmissionModel)) continue;
        const auto [f2, s2] = fresnelPair(r2->kind);
        const TreeViewResourceItem* asSpecular = p->getTextureType() == s2 ? p : nullptr;
        const TreeViewResourceItem* otherFresnel = colored ? nullptr : treeViewSlot(*r2, f2);
        if (isFresnelNormalized(*r2) && TreeViewResourceItem::haveSameResources(f, otherFresnel) &&
            TreeViewResourceItem::haveSameResources(s, asSpecular)) {
            // In the coloured case each converted representation receives the same resource d;
            // otherwise d is null and its own Fresnel slot stays.
            restoreExternalFresnelVariant(*r2, f2, d);
            remembered.push_back(p);
        } else {
            data.detach(*p);
        }
    }

    restoreExternalFresnelVariant(rep, fType, d);
    // The coloured slot can be looked up only now, after the call above has put d into it.
    TreeViewResourceItem* g = colored ? treeViewSlot(rep, fType) : f;
    if (g != nullptr) {
        // A changed Fresnel term changes the quotient too, so the specular channels are marked as
        // modified along with it.
        if (g->isModified()) {
            if (data.texture) s->setTextureModified(true);
            if (data.uniform) s->setUniformModified(true);
        }
        if (const boost::shared_ptr<Resource> r = g->evaluateResource(false, nullptr)) {
            if (detach) data.replaceInOwnChannels(*s);
            if (data.texture) data.texture->divide(*r);
            if (data.uniform && usesOnlyUniform(*s)) {
                data.uniform->divideBy(r->getMeanValue());
                for (TreeViewResourceItem* p : remembered) p->updateSwatch();
                s->updateSwatch();
            }
        }
    }
    return true;
}

bool normalizeFresnelOfItems(bool withinRepresentation, bool detach, std::vector<AxFRepresentationItem*> items) {
    bool any = false;
    // The conversion stands to the left of "|| any" so that it runs for every tree-view item; the
    // other way round, the loop would convert nothing after its first success. Items of another
    // class are skipped.
    for (AxFRepresentationItem* item : items)
        if (auto* rep = dynamic_cast<TreeViewRepresentationItem*>(item))
            any = normalizeFresnel(*rep, withinRepresentation, detach) || any;
    return any;
}

bool externalizeFresnelOfItems(bool withinRepresentation, bool detach, std::vector<AxFRepresentationItem*> items) {
    bool any = false;
    // As above, the call comes before "|| any" so that one success does not stop the later
    // conversions.
    for (AxFRepresentationItem* item : items)
        if (auto* rep = dynamic_cast<TreeViewRepresentationItem*>(item))
            any = externalizeFresnel(*rep, withinRepresentation, detach) || any;
    return any;
}

}  // namespace axf::resource
