/*
 * Runs each known Invocation in two halves: the lookup and the argument reading happen inside
 * handlePacket, while the call itself and its answer happen in an operation on the queue. The two
 * halves share one clone of the registered function, which carries arguments, result and exception
 * from one to the other. Errors thrown before queueing are mapped by handleExceptionForTransaction
 * to an internal error; errors of the function itself travel in the clone to
 * transmitResultForTransaction.
 */
#include "server/rpc/executor.h"

#include <mutex>
#include <optional>
#include <string>

namespace Rpc {

namespace {

// Gives nullopt for a null error and for errors outside Rpc::Exception, so a
// Distribution::Protocol error yields no text here although it has one.
std::optional<std::string> rpcErrorText(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return std::string(e.what());
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<Registry::GenericRegisteredRpcFunction> Registry::lookup(const std::string& name) const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    const auto it = functions_.find(name);
    // The clone gives each call its own arguments and result; handing out the registered object
    // would let overlapping calls overwrite each other.
    return it == functions_.end() ? nullptr : it->second->clone();
}

std::vector<std::string> Registry::functionNames() const {
    std::shared_lock<std::shared_mutex> lock(lock_);
    std::vector<std::string> names;
    names.reserve(functions_.size());
    for (const auto& entry : functions_) names.push_back(entry.first);
    return names;
}

Executor::Executor(std::shared_ptr<EventDrivenNetworkTransport> networkTransport, std::shared_ptr<Registry> registry,
                   std::shared_ptr<OperationInputQueue> operationQueue)
    : Transport(std::move(networkTransport)), operationQueue_(std::move(operationQueue)), registry_(std::move(registry)) {}

Executor::~Executor() {
    setExceptionHandler({});
    registry_.reset();
    operationQueue_.reset();
}

// A stray result gets no reply; a transport that pairs every request with a reply is told, so
// it serves the next peer instead of waiting for an answer that never comes.
void Executor::handleInternalError(const ResultInternalError& packet) {
    if (packet.errorType != ResultInternalError::ErrorType::BrokenTransport) noReplyForThisFrame();
}
void Executor::handleResultException(const ResultException&) { noReplyForThisFrame(); }
void Executor::handleResultValue(const ResultValue&) { noReplyForThisFrame(); }

void Executor::handlePacket(const Invocation& packet) {
    auto call = registry_ ? registry_->lookup(packet.functionName) : nullptr;
    if (!call) throw BadFunctionCall();
    // The arguments must be read before queueing, because the reader belongs to the frame being
    // handled and the operation may run after it.
    call->readArguments(reader());
    if (!operationQueue_) throw BrokenTransport();
    // The queued operation holds no ownership: if the executor is gone by then, the function is
    // not run and no answer is sent.
    std::weak_ptr<Executor> self = weak_from_this();
    const std::uint64_t transaction = packet.transaction;
    operationQueue_->enqueueIndependentOperation([self, transaction, call] {
        auto executor = self.lock();
        if (!executor) return;
        try {
            call->invoke();
        } catch (...) {
            call->exception = std::current_exception();
        }
        executor->transmitResultForTransaction(transaction, call);
    });
}

void Executor::transmitResultForTransaction(std::uint64_t transaction,
                                            const std::shared_ptr<Registry::GenericRegisteredRpcFunction>& call) {
    using Type = ResultInternalError::ErrorType;
    auto writer = [transaction, call](ov::serialization::Archiver& archiver) {
        // The outcome picks the packet kind, and the packet precedes its payload. For a void
        // function writeResult adds nothing, so the frame ends with the packet.
        if (call->exception) {
            archiver.write(std::shared_ptr<const Packet>(std::make_shared<const ResultException>(transaction)));
            archiver.write(call->exception);
        } else {
            archiver.write(std::shared_ptr<const Packet>(std::make_shared<const ResultValue>(transaction)));
            call->writeResult(archiver);
        }
    };
    try {
        sendBlock(writer);
    } catch (const ov::serialization::unknown_type& error) {
        // An RPC error without an archived kind of its own is a refusal that only its text
        // explains: the caller gets that text as an RPC error.
        if (const auto refusal = rpcErrorText(call->exception))
            sendInternalErrorForTransaction(transaction, Type::RpcError, *refusal);
        else
            sendInternalErrorForTransaction(transaction, Type::UnknownType, error.what());
    } catch (...) {
        // Any other failure while sending becomes a StandardError with an empty text.
        sendInternalErrorForTransaction(transaction, Type::StandardError, std::string());
    }
}

// Expects a non-null error. The first matching handler wins, so the specific RPC kinds must stand
// before Exception, and Exception before std::exception; otherwise a TransportTimeout would go out
// as a plain RpcError.
void Executor::handleExceptionForTransaction(std::uint64_t transaction, std::exception_ptr error) {
    using Type = ResultInternalError::ErrorType;
    Type type = Type::StandardError;
    std::string text;
    try {
        std::rethrow_exception(error);
    } catch (const ov::serialization::unknown_type& e) {
        type = Type::UnknownType;
        text = e.what();
    } catch (const BadFunctionCall&) {
        // The text stays empty here; the type alone tells the caller what happened.
        type = Type::BadFunctionCall;
    } catch (const UnknownPacketType& e) {
        type = Type::UnknownPacketType;
        text = e.what();
    } catch (const TransportTimeout& e) {
        type = Type::TransportTimeout;
        text = e.what();
    } catch (const BrokenTransport& e) {
        type = Type::BrokenTransport;
        text = e.what();
    } catch (const Exception& e) {
        type = Type::RpcError;
        text = e.what();
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    sendInternalErrorForTransaction(transaction, type, text);
}

}  // namespace Rpc
