// The RPC layer against real sockets on loopback: an executor on a round-robin listener served by
// a worker, callers that are either an Rpc::Endpoint on an outgoing connection or a raw socket
// that sends exact (good or broken) bytes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "server/master/operation_queue.h"
#include "server/network/socket_connect_transport.h"
#include "server/network/socket_event_driver.h"
#include "server/network/socket_transports.h"
#include "server/network/tests/loopback_client.h"
#include "server/protocol/functions.h"
#include "server/rpc/endpoint.h"
#include "server/rpc/executor.h"

using namespace std::chrono_literals;
using Distribution::testing::Client;
using Distribution::testing::eventually;
namespace Protocol = Distribution::Protocol;

namespace {

// The four-character name fixes the size of the frame that the byte-exact test expects.
struct Abcd : Rpc::Function<void()> {
    const char* name() const override { return "Abcd"; }
};
// The argument selects the error the server throws: 0 an archivable protocol error, 2 a plain RPC
// error with a text, any other value a std::runtime_error.
struct Fails : Rpc::Function<int(int)> {
    const char* name() const override { return "Fails"; }
};
// Server does not register this name. Its argument leaves bytes in the frame that the executor has
// to skip.
struct Nope : Rpc::Function<void(std::uint64_t)> {
    const char* name() const override { return "Nope"; }
};

std::shared_ptr<ov::serialization::CombinedArchiving> nodeArchiving() {
    return std::make_shared<ov::serialization::CombinedArchiving>(std::make_shared<Protocol::ErrorArchiving>());
}

// Little-endian bytes, and whole frames built with the transport's own packet archiving.
struct Bytes {
    std::string data;
    template <class T>
    Bytes& put(T value) {
        // Appends the value's bytes as they lie in memory, so the little-endian result needs a
        // little-endian host. put<std::uint64_t>(61) adds the byte 61 and seven zero bytes.
        data.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
    Bytes& text(const std::string& s) {
        data += s;
        return *this;
    }
};

std::string frame(const std::function<void(ov::serialization::Archiver&)>& block) {
    // The order of the strategies sets the type indices: packets first, then the RPC errors from
    // 5, then the node's errors from 10. It has to match the transport's order or the expected
    // frames would carry other indices.
    auto strategy = std::make_shared<ov::serialization::CombinedArchiving>();
    strategy->addStrategy(std::make_shared<Rpc::Transport::PacketArchiving>());
    strategy->addStrategy(std::make_shared<Rpc::ErrorArchiving>());
    strategy->addStrategy(nodeArchiving());
    std::string body;
    ov::serialization::Archiver archiver(strategy, [&](const void* data, std::uint64_t size) {
        body.append(static_cast<const char*>(data), size);
    });
    block(archiver);
    Bytes header;
    // The length is written twice and counts its own 16 bytes: a body of 45 bytes gives 61 in both
    // fields.
    header.put<std::uint64_t>(body.size() + 16).put<std::uint64_t>(body.size() + 16);
    return header.data + body;
}

template <class... Args>
std::string invocationFrame(std::uint64_t transaction, const std::string& name, const Args&... args) {
    // The arguments are written with the exact types passed in and are not checked against any
    // signature, which lets tests send too few or too many bytes on purpose.
    return frame([&](ov::serialization::Archiver& archiver) {
        archiver.write(std::shared_ptr<const Rpc::Transport::Packet>(std::make_shared<Rpc::Transport::Invocation>(transaction, name)));
        (archiver.write(args), ...);
    });
}

std::string internalErrorFrame(std::uint64_t transaction, Rpc::Transport::ResultInternalError::ErrorType type,
                               const std::string& text) {
    return frame([&](ov::serialization::Archiver& archiver) {
        archiver.write(std::shared_ptr<const Rpc::Transport::Packet>(
            std::make_shared<Rpc::Transport::ResultInternalError>(transaction, type, text)));
    });
}

std::string resultValueFrame(std::uint64_t transaction, int value) {
    return frame([&](ov::serialization::Archiver& archiver) {
        archiver.write(std::shared_ptr<const Rpc::Transport::Packet>(std::make_shared<Rpc::Transport::ResultValue>(transaction)));
        archiver.write(value);
    });
}

// The callee: an executor on a round-robin listener, calls run on a worker thread.
struct Server {
    explicit Server(std::chrono::milliseconds readTimeout = 1000ms) {
        // The worker receives its thread from this factory; registered functions run there and not
        // on the network thread.
        worker.start([](std::function<void()> body) { return std::thread(std::move(body)); });
        registry->registerFunction<Protocol::Ping>([](int value) { return value; });
        registry->registerFunction<Fails>([](int kind) -> int {
            if (kind == 0) throw Protocol::QueueOverflow();
            if (kind == 2) throw Rpc::Exception("Refused for a reason.");
            // Reached for each kind other than 0 and 2; no strategy archives std::runtime_error.
            throw std::runtime_error("not for the wire");
        });
        executor = std::make_shared<Rpc::Executor>(transport, registry, std::shared_ptr<OperationInputQueue>(worker.makeInputQueue()));
        executor->setArchivingStrategy(nodeArchiving());
        executor->setTimeout(readTimeout);
        // Counts reports only. Tests expect zero here after bad input, since a peer's broken bytes
        // are not a failure of the server.
        executor->setExceptionHandler([this](Rpc::Transport&, std::exception_ptr) { ++reports; });
        // Registration comes last: from here on frames can arrive, and they need the functions,
        // the archiving and the time-out to be in place.
        driver->registerTransport(transport, executor);
        EXPECT_TRUE(transport->isOpen());
    }
    ~Server() {
        // The transport leaves the driver before the worker stops, so the network side is detached
        // first and the queue behind it goes second.
        driver->unregisterTransport(transport);
        worker.stop();
    }
    std::uint16_t port() const { return transport->boundPort(); }

    QueueingWorkerThread worker;
    std::shared_ptr<Distribution::SocketNetworkTransportEventDriver> driver =
        std::make_shared<Distribution::SocketNetworkTransportEventDriver>();
    std::shared_ptr<Rpc::Registry> registry = std::make_shared<Rpc::Registry>();
    // Port 0 lets the system choose a free port; port() reads back the one that was bound.
    std::shared_ptr<Distribution::SocketRoundRobinNetworkTransport> transport =
        std::make_shared<Distribution::SocketRoundRobinNetworkTransport>(0, 2000ms);
    std::shared_ptr<Rpc::Executor> executor;
    std::atomic<int> reports{0};
};

// The caller: an endpoint on an outgoing connection.
struct Caller {
    // The default of 15 seconds replaces the endpoint's own 500 ms, so that a slow machine does
    // not turn ordinary calls into time-outs.
    explicit Caller(std::uint16_t port, std::chrono::milliseconds timeout = 15000ms)
        : transport(std::make_shared<Distribution::SocketConnectNetworkTransport>("127.0.0.1", port, 2000ms)),
          endpoint(std::make_shared<Rpc::Endpoint>(transport)) {
        endpoint->setArchivingStrategy(nodeArchiving());
        endpoint->setTimeout(timeout);
        // Sorts the reports by kind, because tests expect a time-out in one counter and a stray or
        // late result in the other. The counters are atomic since the handler runs on other
        // threads than the test.
        endpoint->setExceptionHandler([this](Rpc::Transport&, std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const Rpc::TransportTimeout&) {
                ++timeouts;
            } catch (...) {
                ++otherReports;
            }
        });
        driver->registerTransport(transport, endpoint);
        EXPECT_TRUE(transport->isOpen());
    }
    ~Caller() {
        // The handler captures this Caller, so it is removed before the counters go away. The
        // endpoint must not be null here; a test that resets it has to put another one in place.
        endpoint->setExceptionHandler({});
        driver->unregisterTransport(transport);
    }
    int ping(int value) { return endpoint->asynchronousRemoteCall<Protocol::Ping>(value).get(); }

    std::shared_ptr<Distribution::SocketNetworkTransportEventDriver> driver =
        std::make_shared<Distribution::SocketNetworkTransportEventDriver>();
    std::shared_ptr<Distribution::SocketConnectNetworkTransport> transport;
    std::shared_ptr<Rpc::Endpoint> endpoint;
    std::atomic<int> timeouts{0};
    std::atomic<int> otherReports{0};
};

// A raw listener that a caller connects to, to see exactly what the caller sends.
struct RawListener {
    RawListener() {
        listener.setReuseAddress();
        // Binds port 0 on loopback and then asks the socket for the port it received; ntohs turns
        // it into host order for the caller's connection.
        listener.bind(htonl(INADDR_LOOPBACK), 0);
        listener.listen(4);
        sockaddr_in address{};
        listener.localAddress(address);
        port = ntohs(address.sin_port);
    }
    Distribution::Socket listener;
    std::uint16_t port = 0;
};

// Returns fewer bytes than asked for when the peer closes, a receive fails or nothing arrives for
// 20 seconds. Callers therefore compare the size or the whole content.
std::string receiveAll(Distribution::Socket& socket, std::size_t count) {
    std::string text(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        // The wait starts anew for each piece, so the 20 seconds limit silence and not the total
        // time.
        pollfd fd{socket.handle(), POLLIN, 0};
        if (::poll(&fd, 1, 20000) != 1) break;
        const ssize_t n = ::recv(socket.handle(), text.data() + got, count - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

}  // namespace

TEST(RpcFrames, InvocationOfAFourCharacterNameIs61Bytes) {
    RawListener raw;
    Caller caller(raw.port);
    Distribution::Socket peer = raw.listener.accept();
    // Nobody answers these calls. Futures obtained from a std::promise do not block when
    // destroyed, so the test can end with both still open.
    auto first = caller.endpoint->asynchronousRemoteCall<Abcd>();
    auto second = caller.endpoint->asynchronousRemoteCall<Abcd>();
    Bytes expected;
    // The 61 bytes are the 16-byte length pair and a body of 45: 1 + 8 + 4 + 4 + 8 + 4 + 8 + 4 +
    // 4. The first transaction is 1, as the counter starts at 0 and 0 itself is not used.
    expected.put<std::uint64_t>(61).put<std::uint64_t>(61).put<std::uint8_t>(0).put<std::uint64_t>(1);
    expected.put<std::int32_t>(1).put<std::int32_t>(1).put<std::uint64_t>(1).put<std::int32_t>(8);
    expected.put<std::uint64_t>(4).text("Abcd").put<std::int32_t>(28);
    EXPECT_EQ(receiveAll(peer, 61), expected.data);
    // The next call carries transaction 2.
    const std::string next = receiveAll(peer, 61);
    ASSERT_EQ(next.size(), 61u);
    std::uint64_t transaction = 0;
    // The transaction follows the 16 length bytes and 1 + 8 + 4 + 4 bytes of the packet's record,
    // hence offset 33.
    std::memcpy(&transaction, next.data() + 33, 8);
    EXPECT_EQ(transaction, 2u);
}

TEST(RpcFrames, QueueOverflowAnswerIs74BytesAndRebuiltWithItsOwnMessage) {
    Server server;
    Client raw(server.port());
    raw.send(invocationFrame(7, "Fails", 0));
    Bytes expected;
    // The packet here is a ResultException, type index 3, that repeats transaction 7 of the
    // request. Sixteen length bytes and 58 body bytes make 74.
    expected.put<std::uint64_t>(74).put<std::uint64_t>(74).put<std::uint8_t>(0).put<std::uint64_t>(3);
    expected.put<std::int32_t>(1).put<std::int32_t>(1).put<std::int32_t>(1).put<std::uint64_t>(7).put<std::int32_t>(8);
    expected.put<std::int32_t>(16).put<std::int32_t>(24);
    // The error's own record: type index 10 is QueueOverflow, the first of the node's errors. No
    // text follows, so the receiver can only use the message built into the class.
    expected.put<std::uint8_t>(0).put<std::uint64_t>(10).put<std::int32_t>(0).put<std::int32_t>(0);
    EXPECT_EQ(raw.receive(74), expected.data);

    Caller caller(server.port());
    try {
        // The same error through an endpoint: get() rethrows it as its original class, not as a
        // general RPC error.
        caller.endpoint->asynchronousRemoteCall<Fails>(0).get();
        ADD_FAILURE() << "no error";
    } catch (const Protocol::QueueOverflow& e) {
        EXPECT_STREQ(e.what(), "Job queue is full.");
    }
    // An error no strategy archives becomes internal error 4 with the archive framework's text.
    try {
        caller.endpoint->asynchronousRemoteCall<Fails>(1).get();
        ADD_FAILURE() << "no error";
    } catch (const ov::serialization::unknown_type& e) {
        EXPECT_NE(std::string(e.what()).find("' cannot be serialized."), std::string::npos) << e.what();
    }
    // A refusal raised as a plain RPC error has no archived kind: internal error 1 carries its
    // text, and the caller raises an RPC error with it.
    raw.send(invocationFrame(8, "Fails", 2));
    const std::string refusal =
        internalErrorFrame(8, Rpc::Transport::ResultInternalError::ErrorType::RpcError, "Refused for a reason.");
    // The expected frame is built first because its size depends on the text; receiving exactly
    // that many bytes leaves the stream at a frame boundary.
    EXPECT_EQ(raw.receive(refusal.size()), refusal);
    try {
        caller.endpoint->asynchronousRemoteCall<Fails>(2).get();
        ADD_FAILURE() << "no error";
    } catch (const Rpc::Exception& e) {
        EXPECT_STREQ(e.what(), "Refused for a reason.");
    }
}

TEST(RpcExecutor, UnregisteredNameIsInternalError3AndTheNextFrameIsServed) {
    Server server;
    Client raw(server.port());
    // Both frames at once: the first is skipped with its argument bytes, the second answered.
    raw.send(invocationFrame(5, "Nope", std::uint64_t{99}) + invocationFrame(6, "Ping", 41));
    EXPECT_EQ(raw.receive(internalErrorFrame(5, Rpc::Transport::ResultInternalError::ErrorType::BadFunctionCall, "").size()),
              internalErrorFrame(5, Rpc::Transport::ResultInternalError::ErrorType::BadFunctionCall, ""));
    // Transaction 6 answers intact only if the reader skipped the eight argument bytes of "Nope"
    // and began again at the second frame.
    EXPECT_EQ(raw.receive(resultValueFrame(6, 41).size()), resultValueFrame(6, 41));

    Caller caller(server.port());
    try {
        caller.endpoint->asynchronousRemoteCall<Nope>(std::uint64_t{1}).get();
        ADD_FAILURE() << "no error";
    } catch (const Rpc::BadFunctionCall& e) {
        EXPECT_STREQ(e.what(), "Bad RPC function call.");
    }
    // A call to an unknown name is answered to its caller and is not reported to the server's
    // handler.
    EXPECT_EQ(server.reports.load(), 0);
}

TEST(RpcExecutor, ArgumentsBeyondTheFrameAreAnInternalErrorAndTheConnectionStays) {
    Server server;
    Client raw(server.port());
    // "Ping" with a two-byte argument: the int read passes the frame's end.
    std::string broken = invocationFrame(9, "Ping", std::uint16_t{1});
    raw.send(broken + invocationFrame(10, "Ping", 3));
    // The size of the error text is not fixed here, so the test reads on until the answer to
    // transaction 10 has arrived and searches what came before it.
    const std::string answer = raw.receiveUntil(resultValueFrame(10, 3));
    EXPECT_NE(answer.find("Byte stream is limited to "), std::string::npos);
    EXPECT_NE(answer.find(resultValueFrame(10, 3)), std::string::npos);
    EXPECT_FALSE(raw.peerClosed);
}

// Every broken input ends at most the sender's own connection: the other callers are served, the
// executor stays open and nothing is reported as a failure of the server.
TEST(RpcExecutor, BrokenInputAffectsOnlyItsOwnConnection) {
    using Type = Rpc::Transport::ResultInternalError::ErrorType;
    // One broken input; closes tells whether the executor is expected to end that connection or to
    // keep serving it.
    struct Row {
        const char* name;
        std::string bytes;
        bool closes;
    };
    // Announces 100 bytes in all. The stalling row adds only 10 of the 84 that should follow the
    // header, so the reader is left waiting inside the frame.
    const std::string header100 = Bytes().put<std::uint64_t>(100).put<std::uint64_t>(100).data;
    const Row rows[] = {
        {"differing lengths", Bytes().put<std::uint64_t>(40).put<std::uint64_t>(41).data + std::string(24, '\0'), true},
        {"shorter than its header", Bytes().put<std::uint64_t>(8).put<std::uint64_t>(8).data, true},
        {"above the length bound", Bytes().put<std::uint64_t>(1ull << 30).put<std::uint64_t>(1ull << 30).data, true},
        {"result packet", resultValueFrame(3, 1), false},
        {"internal error of another kind", internalErrorFrame(3, Type::RpcError, "x"), false},
        {"broken-transport internal error", internalErrorFrame(3, Type::BrokenTransport, "x"), true},
        {"stalls mid-frame", header100 + std::string(10, '\0'), true},
    };
    // The short read time-out ends the stalled connection after about half a second; the caller
    // keeps its own 15 seconds and is not affected.
    Server server(500ms);
    Caller caller(server.port());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new connection per row, so that one row's leftovers cannot influence the next.
        Client bad(server.port());
        ASSERT_TRUE(bad.connected);
        bad.send(row.bytes);
        // Served at once, whatever the other connection holds.
        EXPECT_EQ(caller.ping(11), 11);
        if (row.closes) {
            EXPECT_TRUE(bad.seesClose());
        } else {
            // A valid call on the same connection shows that the reader found the next frame
            // boundary after the ignored packet.
            bad.send(invocationFrame(4, "Ping", 12));
            EXPECT_NE(bad.receiveUntil(resultValueFrame(4, 12)).find(resultValueFrame(4, 12)), std::string::npos);
            EXPECT_FALSE(bad.peerClosed);
        }
        // Pings again after the row's outcome is known, since closing a peer must not disturb the
        // caller that shares the listener.
        EXPECT_EQ(caller.ping(13), 13);
    }
    EXPECT_TRUE(server.executor->isOpen());
    EXPECT_EQ(server.reports.load(), 0);
    EXPECT_EQ(caller.otherReports.load(), 0);
}

// The farewell of a closed connection is internal error 6, 92 bytes, for transaction -1.
TEST(RpcExecutor, ClosingSendsTheBrokenTransportFrame) {
    Server server;
    Client bad(server.port());
    // Two length fields that differ, 40 and 41, make the executor close; the 24 zero bytes fill
    // the frame up to 40.
    bad.send(Bytes().put<std::uint64_t>(40).put<std::uint64_t>(41).data + std::string(24, '\0'));
    const std::string expected = internalErrorFrame(Rpc::noTransaction, Rpc::Transport::ResultInternalError::ErrorType::BrokenTransport,
                                                    "RPC connection failed.");
    // The text has 22 characters and the rest of the frame takes 70 bytes.
    ASSERT_EQ(expected.size(), 92u);
    EXPECT_EQ(bad.receive(92), expected);
}

// Callers on several threads share one connection: every frame arrives whole and each call gets
// its own answer.
TEST(RpcEndpoint, CallsFromManyThreadsOnOneConnectionEachGetTheirAnswer) {
    Server server;
    Caller caller(server.port(), 5000ms);
    constexpr int threads = 8;
    constexpr int calls = 200;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < calls; ++i) {
                // Every call gets a value of its own between 0 and 1599, for example 605 for
                // thread 3 and call 5, so an answer delivered to the wrong call shows up as a
                // difference.
                const int value = t * calls + i;
                try {
                    if (caller.ping(value) != value) ++wrong;
                } catch (...) {
                    // Exceptions are counted too, because one leaving the thread function would
                    // terminate the whole test program.
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : callers) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(server.reports.load(), 0);
    // Neither a time-out nor an unmatched result may occur, which would point to lost or mixed-up
    // transactions.
    EXPECT_EQ(caller.otherReports.load() + caller.timeouts.load(), 0);
}

TEST(RpcEndpoint, CallWithoutAnswerTimesOutAndIsReportedOnce) {
    RawListener raw;
    Caller caller(raw.port, 300ms);
    Distribution::Socket peer = raw.listener.accept();
    // Taken before the call, so the measured time cannot come out shorter than the endpoint's own
    // wait.
    const auto start = std::chrono::steady_clock::now();
    auto future = caller.endpoint->asynchronousRemoteCall<Protocol::Ping>(1);
    // The 20-second bound turns a missing time-out into a test failure instead of a hang in get().
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    try {
        future.get();
        ADD_FAILURE() << "answered";
    } catch (const Rpc::TransportTimeout& e) {
        EXPECT_STREQ(e.what(), "RPC connection timed out.");
    }
    // Polled, because the report is made on the time-out thread and may come after the future is
    // ready.
    EXPECT_TRUE(eventually([&] { return caller.timeouts.load() == 1; }));
    // An answer after the time-out matches no call.
    const std::string sent = receiveAll(peer, 65);
    // A Ping invocation is the 61 bytes of a four-character name without arguments plus 4 for the
    // int.
    ASSERT_EQ(sent.size(), 65u);
    const std::string late = resultValueFrame(1, 1);
    ASSERT_EQ(::send(peer.handle(), late.data(), late.size(), MSG_NOSIGNAL), static_cast<ssize_t>(late.size()));
    // Transaction 1 has already been removed by the time-out, so this result lands in the other
    // counter and the call stays failed once.
    EXPECT_TRUE(eventually([&] { return caller.otherReports.load() == 1; }));
}

TEST(RpcEndpoint, BrokenTransportInternalErrorFailsEveryWaitingCall) {
    RawListener raw;
    Caller caller(raw.port, 5000ms);
    Distribution::Socket peer = raw.listener.accept();
    auto first = caller.endpoint->asynchronousRemoteCall<Protocol::Ping>(1);
    auto second = caller.endpoint->asynchronousRemoteCall<Protocol::Ping>(2);
    // Waits for both invocations, 2 times 65 bytes, so that both calls are registered and sent
    // before the error arrives.
    ASSERT_EQ(receiveAll(peer, 130).size(), 130u);
    // The packet names transaction 2 and carries type value 9, not the 6 of the farewell frame.
    // Both calls are still expected to fail with BrokenTransport, including transaction 1, which
    // it does not mention.
    const std::string error = internalErrorFrame(2, static_cast<Rpc::Transport::ResultInternalError::ErrorType>(9), "");
    ASSERT_EQ(::send(peer.handle(), error.data(), error.size(), MSG_NOSIGNAL), static_cast<ssize_t>(error.size()));
    EXPECT_THROW(first.get(), Rpc::BrokenTransport);
    EXPECT_THROW(second.get(), Rpc::BrokenTransport);
    EXPECT_FALSE(caller.endpoint->isOpen());
}

TEST(RpcEndpoint, DestructionAbortsWaitingCalls) {
    RawListener raw;
    auto caller = std::make_unique<Caller>(raw.port, 5000ms);
    auto future = caller->endpoint->asynchronousRemoteCall<Protocol::Ping>(1);
    // The driver lets go of the transport before the endpoint is destroyed, so it no longer serves
    // this pair when reset() runs.
    caller->driver->unregisterTransport(caller->transport);
    caller->endpoint.reset();
    try {
        // The future's shared state outlives the endpoint, so the error set during destruction can
        // still be read here.
        future.get();
        ADD_FAILURE() << "answered";
    } catch (const Rpc::InvocationAborted& e) {
        EXPECT_STREQ(e.what(), "RPC invocation was aborted.");
    }
    // The destructor of Caller uses the endpoint to clear its handler, so a new one has to stand
    // in for the one destroyed above.
    caller->endpoint = std::make_shared<Rpc::Endpoint>(caller->transport);
}

TEST(RpcRegistry, FirstRegistrationStaysAndNamesAreSorted) {
    Rpc::Registry registry;
    registry.registerFunction<Protocol::Ping>([](int value) { return value; });
    registry.registerFunction<Protocol::Ping>([](int) { return 0; });
    registry.registerFunction<Abcd>([] {});
    // The second Ping adds no name, and "Abcd" comes first although it was registered last,
    // because the names are the keys of an ordered map.
    EXPECT_EQ(registry.functionNames(), (std::vector<std::string>{"Abcd", "Ping"}));
    EXPECT_EQ(registry.lookup("Missing"), nullptr);
}
