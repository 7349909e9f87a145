// A shared pointer or exception pointer that is never null: interfaces take it where an
// absent object would be a programming error, so the check happens once, at construction.
#pragma once

#include <cassert>
#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace ov {

template <class P>
class not_null {
public:
    using element_type = typename std::pointer_traits<P>::element_type;

    not_null(P p) : ptr_(std::move(p)) { check(); }

    // A pointer to a derived class converts in one step, as the held pointer type does.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U, P> && !std::is_same_v<std::decay_t<U>, P> &&
                                                !std::is_same_v<std::decay_t<U>, std::nullptr_t>>>
    not_null(U&& p) : ptr_(std::forward<U>(p)) { check(); }

    template <class U, class = std::enable_if_t<std::is_convertible_v<U, P>>>
    not_null(const not_null<U>& other) : ptr_(other.get()) {}

    not_null(std::nullptr_t) = delete;
    not_null& operator=(std::nullptr_t) = delete;

    const P& get() const { return ptr_; }
    operator const P&() const { return ptr_; }

    element_type* operator->() const { return ptr_.get(); }
    element_type& operator*() const { return *ptr_; }

    friend bool operator==(const not_null& a, const not_null& b) { return a.ptr_ == b.ptr_; }

private:
    void check() const {
        if (!ptr_) throw std::invalid_argument("null pointer given where a not_null pointer is required");
    }
    P ptr_;
};

// The exception-pointer form: holds an exception for sure.
template <>
class not_null<std::exception_ptr> {
public:
    not_null(std::exception_ptr p) : ptr_(std::move(p)) {
        if (!ptr_) throw std::invalid_argument("null pointer given where a not_null pointer is required");
    }
    not_null(std::nullptr_t) = delete;

    const std::exception_ptr& get() const { return ptr_; }
    operator const std::exception_ptr&() const { return ptr_; }
    [[noreturn]] void rethrow() const { std::rethrow_exception(ptr_); }

private:
    std::exception_ptr ptr_;
};

template <class T, class... Args>
not_null<std::shared_ptr<T>> make_not_null_shared(Args&&... args) {
    return not_null<std::shared_ptr<T>>(std::make_shared<T>(std::forward<Args>(args)...));
}

}  // namespace ov
