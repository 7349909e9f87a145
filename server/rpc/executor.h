// The called side of the RPC layer. For every Invocation the executor looks the wire name up in
// its Registry, reads the arguments from the same frame (on the network thread), runs the
// registered function object on its operation queue, and answers with a ResultValue, a
// ResultException (an error the archiving knows) or a ResultInternalError, for the invocation's
// transaction id.
//
//   auto registry = std::make_shared<Rpc::Registry>();
//   registry->registerFunction<Distribution::Protocol::Ping>([](int value) { return value; });
//   auto executor = std::make_shared<Rpc::Executor>(networkTransport, registry, queue);
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <vector>

#include "server/master/operation_queue.h"
#include "server/rpc/transport.h"

namespace Rpc {

class Registry {
public:
    // One call of one registered function, in type-erased form.
    class GenericRegisteredRpcFunction {
    public:
        virtual std::shared_ptr<GenericRegisteredRpcFunction> clone() const = 0;
        virtual void readArguments(ov::serialization::Unarchiver& unarchiver) = 0;
        virtual void writeResult(ov::serialization::Archiver& archiver) const = 0;
        virtual void invoke() = 0;

        std::exception_ptr exception;

    protected:
        ~GenericRegisteredRpcFunction() = default;
    };

    template <class Signature>
    class RegisteredRpcFunction;

    // The first function registered under a wire name stays; later ones are dropped.
    template <class F>
    void registerFunction(std::function<typename F::Signature> function);

    // A fresh instance of the named function (own arguments, result and error), or null.
    std::shared_ptr<GenericRegisteredRpcFunction> lookup(const std::string& name) const;
    // The registered wire names in ascending byte order.
    std::vector<std::string> functionNames() const;

private:
    mutable std::shared_mutex lock_;
    std::map<std::string, std::shared_ptr<GenericRegisteredRpcFunction>> functions_;
};

template <class R, class... Args>
class Registry::RegisteredRpcFunction<R(Args...)> final : public GenericRegisteredRpcFunction {
public:
    explicit RegisteredRpcFunction(std::function<R(Args...)> function) : function(std::move(function)) {}

    std::shared_ptr<GenericRegisteredRpcFunction> clone() const override {
        return std::make_shared<RegisteredRpcFunction>(function);
    }
    void readArguments(ov::serialization::Unarchiver& unarchiver) override {
        std::apply([&unarchiver](auto&... argument) { (unarchiver.read(argument), ...); }, arguments);
    }
    void writeResult(ov::serialization::Archiver& archiver) const override {
        if constexpr (!std::is_void_v<R>) archiver.write(result);
    }
    void invoke() override {
        if (!function) throw std::bad_function_call();
        if constexpr (std::is_void_v<R>)
            std::apply(function, arguments);
        else
            result = std::apply(function, arguments);
    }

    struct Empty {};
    [[no_unique_address]] std::conditional_t<std::is_void_v<R>, Empty, R> result{};
    std::tuple<std::decay_t<Args>...> arguments{};
    std::function<R(Args...)> function;
};

template <class F>
void Registry::registerFunction(std::function<typename F::Signature> function) {
    std::unique_lock<std::shared_mutex> lock(lock_);
    functions_.try_emplace(F().name(), std::make_shared<RegisteredRpcFunction<typename F::Signature>>(std::move(function)));
}

class Executor : public Transport, public std::enable_shared_from_this<Executor> {
public:
    Executor(std::shared_ptr<EventDrivenNetworkTransport> networkTransport, std::shared_ptr<Registry> registry,
             std::shared_ptr<OperationInputQueue> operationQueue);
    ~Executor() override;

    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout.count(); }
    std::chrono::milliseconds readTimeout() override { return std::chrono::milliseconds(timeout_.load()); }

    // Results reaching a callee are ignored; a type-6 internal error closes (its transport raises).
    void handleInternalError(const ResultInternalError& packet) override;
    void handleResultException(const ResultException& packet) override;
    void handleResultValue(const ResultValue& packet) override;
    void handlePacket(const Invocation& packet) override;
    void handleExceptionForTransaction(std::uint64_t transaction, std::exception_ptr error) override;

    void transmitResultForTransaction(std::uint64_t transaction,
                                      const std::shared_ptr<Registry::GenericRegisteredRpcFunction>& call);

private:
    std::atomic<std::int64_t> timeout_{500};
    std::shared_ptr<OperationInputQueue> operationQueue_;
    std::shared_ptr<Registry> registry_;
};

}  // namespace Rpc
