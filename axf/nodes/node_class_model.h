// The shape every node class shares: type names built once from "com.orvane.", the collection,
// enumeration and lookup templates, and the typed child operations of AxFBaseNode. Node classes
// add behaviour only, never data, so every class is the common node object.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "axf/base_node.h"
#include "axf/node_names.h"
#include "axf/nodes/node_registry.h"

namespace axf {

namespace detail {
// "com.orvane." + a class's own name.
std::string plainTypeName(const char* name);
// "com.orvane.Collection<T>" or "...<T,P>"; also the lookup form.
std::string containerTypeName(const char* kind, const std::string& element, const std::string* base);
// The base class joins the name only when it is not AxFBaseNode.
template <class T, class P>
std::string containerTypeNameOf(const char* kind) {
    if constexpr (std::is_same_v<P, AxFBaseNode>)
        return containerTypeName(kind, T::getTypeName(), nullptr);
    else
        return containerTypeName(kind, T::getTypeName(), &P::getTypeName());
}
}  // namespace detail

// The static name of a class that carries one; abstract element classes have it too, since
// their collections and enumerations are named after them.
#define AXF_NODE_ELEMENT_NAME(Name)                                          \
    static const std::string& getTypeName() {                                \
        static const std::string name = ::axf::detail::plainTypeName(#Name); \
        return name;                                                         \
    }

#define AXF_NODE_TYPE_NAME(Name) \
    AXF_NODE_ELEMENT_NAME(Name)  \
    const std::string& typeName() const override { return getTypeName(); }

// Intermediate classes are never created: they inherit no usable type name.
#define AXF_NODE_INTERMEDIATE const std::string& typeName() const override = 0;

template <class T, class P = AxFBaseNode>
class AxFCollectionNode : public P {
public:
    static const std::string& getTypeName() {
        static const std::string name = detail::containerTypeNameOf<T, P>("Collection");
        return name;
    }
    const std::string& typeName() const override { return getTypeName(); }
    bool isCollection() const override { return true; }
};

template <class T, class P = AxFBaseNode>
class AxFEnumerationNode : public P {
public:
    static const std::string& getTypeName() {
        static const std::string name = detail::containerTypeNameOf<T, P>("Enumeration");
        return name;
    }
    const std::string& typeName() const override { return getTypeName(); }
    bool isEnumeration() const override { return true; }
};

// A node that stands for another node of class T; its only class is the representation lookup.
template <class T>
class AxFLookupNode : public T {
public:
    static const std::string& getTypeName() {
        static const std::string name = detail::containerTypeNameOf<T, AxFBaseNode>("Lookup");
        return name;
    }
};

template <class T>
T* AxFBaseNode::getChild(const std::string& name) {
    return dynamic_cast<T*>(getChild(name));
}

template <class T>
T* AxFBaseNode::createChild(const std::string& name, bool overwrite) {
    // The probe makes sure the registered class of T's name is a T before anything is written.
    const std::unique_ptr<AxFBaseNode> probe(AxFNodeRegistry::instance().create(T::getTypeName()));
    if (dynamic_cast<T*>(probe.get()) == nullptr) return nullptr;
    return dynamic_cast<T*>(createChild(name, T::getTypeName(), overwrite));
}

template <class T>
T* AxFBaseNode::getOrCreateChild(const std::string& name, bool create) {
    if (T* child = getChild<T>(name)) return child;
    return create ? createChild<T>(name, true) : nullptr;
}

template <class T>
T* AxFBaseNode::appendChild() {
    return createChild<T>(indexToName(getChildCount()), false);
}

}  // namespace axf
