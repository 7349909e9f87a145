// A new shared object as a pointer to const, so that it converts to the
// not_null<shared_ptr<const T>> parameters in a single step.
#pragma once

#include <memory>
#include <utility>

namespace ov::measurement::detail {

template <class T, class... A>
std::shared_ptr<const T> makeConst(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
}

}  // namespace ov::measurement::detail
