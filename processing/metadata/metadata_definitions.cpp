/*
 * Implements how metadata definitions are combined, copied and used to place a value in a
 * document. Each class merges in two directions: inheritFrom fills gaps and keeps what is already
 * there, while overrideFrom lets the other side win wherever it has a value. Overrides call their
 * base class first and then cast `other` to their own type, so definitions of different kinds
 * still exchange the fields they have in common. writePropertyValue then follows a definition's
 * node path below the document's root and sets or removes the property there.
 */
#include "processing/metadata/metadata_definitions.h"

#include <algorithm>

#include "axf/document.h"
#include "axf/node_names.h"
#include "axf/nodes/regular_nodes.h"
#include "libs/base/utf16_units.h"
#include "processing/utils/exceptions.h"

namespace Libraries::Materials::MetaData {

namespace {

using Libraries::Basics::Exceptions::InternalException;

// A value already present wins, including false or 0, because only the optional's state is tested.
template <class T>
void takeIfUnset(std::optional<T>& mine, const std::optional<T>& theirs) {
    if (!mine) mine = theirs;
}

// The reverse of takeIfUnset: an unset source leaves the target as it is, so an override cannot
// clear a value.
template <class T>
void takeIfSet(std::optional<T>& mine, const std::optional<T>& theirs) {
    if (theirs) mine = theirs;
}

// Texts have no separate unset state, so an empty text counts as missing and is filled.
void takeIfEmpty(std::wstring& mine, const std::wstring& theirs) {
    if (mine.empty()) mine = theirs;
}

// Min, max and default of the two number classes.
template <class T>
void inheritLimits(T& mine, const T& theirs) {
    // Each limit is taken on its own: a definition with only a minimum of 5 that inherits 0 to 10
    // ends up with 5 to 10. The combined range is not checked.
    takeIfUnset(mine.minValue, theirs.minValue);
    takeIfUnset(mine.maxValue, theirs.maxValue);
    takeIfUnset(mine.defaultValue, theirs.defaultValue);
}

// Keeps "no default" apart from a default of 0, false or empty text, which does yield a value.
template <class T>
std::optional<MetaDataValue> optionalValue(const std::optional<T>& value) {
    if (!value) return std::nullopt;
    return MetaDataValue(*value);
}

// Builds a new vector each time, so changing the path of one definition leaves clones with the old
// path untouched.
AxFNodePath makePath(const std::vector<axf::AxFNodeName>& path) {
    return std::make_shared<const std::vector<axf::AxFNodeName>>(path);
}

}  // namespace

// Gives new definitions a non-null path, which getAxFNodePath relies on when it dereferences the
// pointer.
const AxFNodePath& sharedEmptyPath() {
    static const AxFNodePath empty = std::make_shared<const std::vector<axf::AxFNodeName>>();
    return empty;
}

const std::wstring& AxFBaseDefinition::getDisplayName() const { return displayName; }

// The id and the dependencyOverride flag identify this definition and are not inherited.
void AxFBaseDefinition::inheritFrom(const AxFBaseDefinition& other) {
    takeIfEmpty(displayName, other.displayName);
    takeIfUnset(visible, other.visible);
}

// The display name is left alone: a dependency can change visibility here, not the label.
void AxFBaseDefinition::overrideFrom(const AxFBaseDefinition& other) { takeIfSet(visible, other.visible); }

void AxFPropertyDefinition::inheritFrom(const AxFBaseDefinition& other) {
    AxFBaseDefinition::inheritFrom(other);
    // A source that is not a property, such as a group, contributes just the display name and
    // visibility.
    const auto* property = dynamic_cast<const AxFPropertyDefinition*>(&other);
    if (property == nullptr) return;
    takeIfEmpty(description, property->description);
    takeIfUnset(required, property->required);
    takeIfUnset(editable, property->editable);
    // pelmoApproval starts as false rather than unset, so it is inherited only after it has been
    // cleared.
    takeIfUnset(pelmoApproval, property->pelmoApproval);
}

// The description, node path and property name stay as they are, so an override cannot move where
// the value is stored.
void AxFPropertyDefinition::overrideFrom(const AxFBaseDefinition& other) {
    AxFBaseDefinition::overrideFrom(other);
    const auto* property = dynamic_cast<const AxFPropertyDefinition*>(&other);
    if (property == nullptr) return;
    takeIfSet(required, property->required);
    takeIfSet(editable, property->editable);
    takeIfSet(visible, property->visible);
    takeIfSet(pelmoApproval, property->pelmoApproval);
}

void AxFPropertyDefinition::setAxFNodePath(const std::vector<axf::AxFNodeName>& path) { axfNodePath = makePath(path); }

std::string AxFPropertyDefinition::getAxFPropertyNodeName() const { return axf::escapeNodeName(axfProperty); }

// Each concrete class overrides clone so that a copy made through a base pointer keeps its full
// type. The path pointer is shared with the original.
std::shared_ptr<AxFBaseDefinition> AxFStringDefinition::clone() const {
    return std::make_shared<AxFStringDefinition>(*this);
}

void AxFStringDefinition::inheritFrom(const AxFBaseDefinition& other) {
    AxFPropertyDefinition::inheritFrom(other);
    const auto* same = dynamic_cast<const AxFStringDefinition*>(&other);
    if (same == nullptr) return;
    takeIfUnset(defaultValue, same->defaultValue);
    // The length limits come only from another string definition, each one separately.
    takeIfUnset(minLength, same->minLength);
    takeIfUnset(maxLength, same->maxLength);
}

void AxFStringDefinition::overrideFrom(const AxFBaseDefinition& other) {
    AxFPropertyDefinition::overrideFrom(other);
    // Only the default is overridden; the length limits stay.
    if (const auto* same = dynamic_cast<const AxFStringDefinition*>(&other)) takeIfSet(defaultValue, same->defaultValue);
}

std::optional<MetaDataValue> AxFStringDefinition::getDefaultValue() const { return optionalValue(defaultValue); }

// The class has no merge methods of its own, so useCurrentAsDefault is copied by clone but not by
// inheritFrom or overrideFrom.
std::shared_ptr<AxFBaseDefinition> AxFDateTimeDefinition::clone() const {
    return std::make_shared<AxFDateTimeDefinition>(*this);
}

std::shared_ptr<AxFBaseDefinition> AxFBoolDefinition::clone() const { return std::make_shared<AxFBoolDefinition>(*this); }

void AxFBoolDefinition::inheritFrom(const AxFBaseDefinition& other) {
    AxFPropertyDefinition::inheritFrom(other);
    const auto* same = dynamic_cast<const AxFBoolDefinition*>(&other);
    if (same == nullptr) return;
    takeIfUnset(defaultValue, same->defaultValue);
    // The two texts are filled independently, so one may be the definition's own and the other
    // inherited.
    takeIfEmpty(falseText, same->falseText);
    takeIfEmpty(trueText, same->trueText);
}

void AxFBoolDefinition::overrideFrom(const AxFBaseDefinition& other) {
    AxFPropertyDefinition::overrideFrom(other);
    // A default of false counts as set and replaces true.
    if (const auto* same = dynamic_cast<const AxFBoolDefinition*>(&other)) takeIfSet(defaultValue, same->defaultValue);
}

std::optional<MetaDataValue> AxFBoolDefinition::getDefaultValue() const { return optionalValue(defaultValue); }

std::shared_ptr<AxFBaseDefinition> AxFIntDefinition::clone() const { return std::make_shared<AxFIntDefinition>(*this); }

void AxFIntDefinition::inheritFrom(const AxFBaseDefinition& other) {
    AxFPropertyDefinition::inheritFrom(other);
    // The step size always holds a number, so there is no unset state to fill and it stays. Limits
    // of a decimal definition are not taken, since the cast fails.
    if (const auto* same = dynamic_cast<const AxFIntDefinition*>(&other)) inheritLimits(*this, *same);
}

void AxFIntDefinition::overrideFrom(const AxFBaseDefinition& other) {
    AxFPropertyDefinition::overrideFrom(other);
    if (const auto* same = dynamic_cast<const AxFIntDefinition*>(&other)) takeIfSet(defaultValue, same->defaultValue);
}

std::optional<MetaDataValue> AxFIntDefinition::getDefaultValue() const { return optionalValue(defaultValue); }

std::shared_ptr<AxFBaseDefinition> AxFFloatDefinition::clone() const { return std::make_shared<AxFFloatDefinition>(*this); }

void AxFFloatDefinition::inheritFrom(const AxFBaseDefinition& other) {
    AxFPropertyDefinition::inheritFrom(other);
    // Decimals and step size keep this definition's own numbers.
    if (const auto* same = dynamic_cast<const AxFFloatDefinition*>(&other)) inheritLimits(*this, *same);
}

void AxFFloatDefinition::overrideFrom(const AxFBaseDefinition& other) {
    AxFPropertyDefinition::overrideFrom(other);
    if (const auto* same = dynamic_cast<const AxFFloatDefinition*>(&other)) takeIfSet(defaultValue, same->defaultValue);
}

std::optional<MetaDataValue> AxFFloatDefinition::getDefaultValue() const { return optionalValue(defaultValue); }

std::shared_ptr<AxFBaseDefinition> AxFEnumerationDefinition::clone() const {
    return std::make_shared<AxFEnumerationDefinition>(*this);
}

void AxFEnumerationDefinition::inheritFrom(const AxFBaseDefinition& other) {
    AxFPropertyDefinition::inheritFrom(other);
    const auto* same = dynamic_cast<const AxFEnumerationDefinition*>(&other);
    if (same == nullptr) return;
    takeIfUnset(defaultValue, same->defaultValue);
    // The list is taken as a whole or not at all; own and inherited values are not mixed. The
    // value objects themselves are shared with the source.
    if (values.empty() && same != this) values = same->values;
}

void AxFEnumerationDefinition::overrideFrom(const AxFBaseDefinition& other) {
    AxFPropertyDefinition::overrideFrom(other);
    const auto* same = dynamic_cast<const AxFEnumerationDefinition*>(&other);
    if (same == nullptr) return;
    takeIfSet(defaultValue, same->defaultValue);
    // Replaces the whole list: {"A", "B"} overridden by {"B"} leaves {"B"}. The default is not
    // checked against the new list, and an empty list in the override changes nothing.
    if (!same->values.empty() && same != this) values = same->values;
}

std::optional<MetaDataValue> AxFEnumerationDefinition::getDefaultValue() const { return optionalValue(defaultValue); }

// Compares the stored value, not the display name. The list must not hold null pointers.
bool AxFEnumerationDefinition::hasValue(const std::wstring& text) const {
    return std::any_of(values.begin(), values.end(),
                       [&](const std::shared_ptr<AxFEnumerationValue>& value) { return value->axfValue == text; });
}

// The member vector is copied but its pointers are shared, so editing a member through the clone
// also changes the original.
std::shared_ptr<AxFBaseDefinition> AxFStructureDefinition::clone() const {
    return std::make_shared<AxFStructureDefinition>(*this);
}

// Adding or removing entries affects only the clone's own vectors, whereas the groups, lists and
// properties they point to stay shared.
std::shared_ptr<AxFBaseDefinition> AxFGroupDefinition::clone() const { return std::make_shared<AxFGroupDefinition>(*this); }

void AxFGroupDefinition::setAxFNodePath(const std::vector<axf::AxFNodeName>& path) { axfNodePath = makePath(path); }

// Matches by pointer, so an equal clone of a property is not removed. Properties of nested groups
// are not searched.
void AxFGroupDefinition::removeProperties(std::set<std::shared_ptr<AxFPropertyDefinition>> remove) {
    std::erase_if(properties, [&](const std::shared_ptr<AxFPropertyDefinition>& p) { return remove.count(p) != 0; });
}

// Without this override a cloned list item would become a plain group and lose its default
// property.
std::shared_ptr<AxFBaseDefinition> AxFListItemDefinition::clone() const {
    return std::make_shared<AxFListItemDefinition>(*this);
}

std::shared_ptr<AxFBaseDefinition> AxFListDefinition::clone() const { return std::make_shared<AxFListDefinition>(*this); }

void AxFListDefinition::setAxFNodePath(const std::vector<axf::AxFNodeName>& path) { axfNodePath = makePath(path); }

void writePropertyValue(std::shared_ptr<axf::AxFDocument> document, const AxFPropertyDefinition* definition,
                        const std::optional<MetaDataValue>& value, bool overwrite) {
    // An empty path means the definition has no place in the document, so nothing is written.
    if (definition == nullptr || definition->getAxFNodePath().empty() || document == nullptr) return;
    axf::AxFDocEntry* node = document->root;
    if (node == nullptr) {
        if (value) throw InternalException(L"Could not write property \"" + definition->axfProperty + L"\"");
        return;
    }
    for (const axf::AxFNodeName& name : definition->getAxFNodePath()) {
        // A child that is not an entry gives null here and is treated like a missing one.
        auto* child = dynamic_cast<axf::AxFDocEntry*>(node->findChild(name));
        if (child == nullptr) {
            // Nothing to write and nothing stored below: an absent value changes nothing.
            if (!value) return;
            // Missing levels are created on the way down: for the path "A", "B" with only "A"
            // present, "B" is added under it. Levels already added stay if a later one fails.
            child = node->addEntry(name, axf::AxFMetaDataNode::getTypeName(), true, nullptr);
            if (child == nullptr) {
                throw InternalException(L"Could not create child node \"" + axf::unescapeNodeName(name) + L"\" in \"" +
                                        axf::unescapeNodeName(node->name) + L"\"");
            }
        }
        node = child;
    }
    const std::wstring& name = definition->axfProperty;
    // Without `overwrite` an existing value ends the call here, before the comment is touched.
    if (node->hasValue(name) && !overwrite) return;
    if (value) {
        node->setValue(name, *value, 3, false);
    } else {
        // Reached with an absent value when overwriting, or when the entry exists but does not
        // hold the property.
        node->removeValue(name);
    }
    // The entry's comment is replaced after a removal too, and by an empty description as well.
    // Properties sharing an entry share this comment, so the last one written determines it.
    node->comment = definition->description;
}

}  // namespace Libraries::Materials::MetaData
