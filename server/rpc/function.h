// The identity of one remote function: its wire name and its signature. Every protocol function
// and notification is a stateless struct deriving from Function of its signature and naming itself.
#pragma once

#include <tuple>
#include <type_traits>

namespace Rpc {

template <class Signature>
class Function;

template <class R, class... Args>
class Function<R(Args...)> {
public:
    using Signature = R(Args...);
    using Result = R;
    // How the arguments are held between reading and calling, and when written.
    using Arguments = std::tuple<std::decay_t<Args>...>;

    virtual const char* name() const = 0;

protected:
    ~Function() = default;
};

}  // namespace Rpc
