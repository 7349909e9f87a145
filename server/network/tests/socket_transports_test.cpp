/*
 * Runs the listening and connecting transports and their event driver against real loopback
 * clients. In most tests a driver is created, a transport is registered with an EchoHandler, and
 * Client objects exchange short messages with it. The driver calls the handler when a message is
 * whole; the handler queues a reply and calls requestSend(), which leads to onReadyToSend() and
 * the actual send. Test threads share the handler's queues under its mutex and wait for conditions
 * with eventually(), because the driver works concurrently. Registered transports are unregistered
 * at the end of each test.
 */
#include "server/network/socket_transports.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/network/socket_connect_transport.h"
#include "server/network/socket_event_driver.h"
#include "server/network/tests/loopback_client.h"

using namespace Distribution;
using Distribution::testing::Client;
using Distribution::testing::DescriptorsAbove1024;
using Distribution::testing::eventually;
using namespace std::chrono_literals;

namespace {

// A handler of fixed-size messages that answers each message with "<message>!" on the same
// transport; it records what it read and how often the transport closed.
class EchoHandler : public Rpc::EventDrivenNetworkTransportHandler {
public:
    explicit EchoHandler(std::size_t messageSize) : messageSize_(messageSize) {}

    // The recheck moment max() means that time alone brings no new look. A test that clears
    // `paused` therefore has to call wakeUp() on the driver.
    Rpc::MessageReadiness messageReadiness(const Rpc::ReceivedBytes& bytes) const override {
        return Rpc::MessageReadiness{!paused && bytes.availableBytes() >= messageSize_,
                                     std::chrono::steady_clock::time_point::max()};
    }
    void onDataAvailable(Rpc::EventDrivenNetworkTransport& transport) override {
        std::string message(messageSize_, '\0');
        std::size_t got = 0;
        // One read may return less than asked, as it stops at a chunk boundary. A return of 0 ends
        // the loop and leaves the rest of the message as zero bytes.
        while (got < messageSize_) {
            const std::size_t n = transport.read(message.data() + got, messageSize_ - got);
            if (n == 0) break;
            got += n;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            readOrder.push_back(message);
            replies.push_back(message + "!");
        }
        // Each message read asks for one send, and each onReadyToSend() takes one reply, so
        // requests and replies stay paired.
        transport.requestSend();
    }
    void onReadyToSend(Rpc::EventDrivenNetworkTransport& transport) override {
        std::string reply;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // A send request with no reply queued sends nothing, not even an empty message.
            if (replies.empty()) return;
            reply = replies.front();
            replies.pop_front();
        }
        transport.send(reply.data(), reply.size());
        // The flush marks the end of the message. Without it a short reply would stay in the write
        // buffer, and a round-robin transport would not learn that the reply is complete.
        transport.flush();
    }
    void onClosed(Rpc::EventDrivenNetworkTransport&) override { ++closed; }

    std::vector<std::string> order() {
        std::lock_guard<std::mutex> lock(mutex);
        return readOrder;
    }

    // Atomic because a test thread changes it while the driver thread reads it in
    // messageReadiness().
    std::atomic<bool> paused{false};
    std::atomic<int> closed{0};
    std::mutex mutex;
    std::vector<std::string> readOrder;
    // Guarded by `mutex`, like readOrder. Some tests push replies here directly and then call
    // requestSend() themselves.
    std::deque<std::string> replies;

private:
    std::size_t messageSize_;
};

struct Served {
    template <class T>
    static std::shared_ptr<T> listen(const std::shared_ptr<SocketNetworkTransportEventDriver>& driver,
                                     const std::shared_ptr<Rpc::EventDrivenNetworkTransportHandler>& handler) {
        // Port 0 gives each test a free port, which clients get from boundPort(). Registration
        // also starts the transport, so it must already be open on the next line.
        auto transport = std::make_shared<T>(0, 2000ms);
        driver->registerTransport(transport, handler);
        EXPECT_TRUE(transport->isOpen());
        return transport;
    }
};

// Records every hand-over of the write buffer.
class RecordingTransport : public SocketNetworkTransport {
public:
    RecordingTransport() : SocketNetworkTransport(0ms) {}
    std::future<void> start() override { return {}; }
    void stop() override {}
    bool isOpen() override { return true; }
    bool hasDataAvailable() override { return false; }
    std::size_t read(void*, std::size_t) override { return 0; }
    bool hasConnections() override { return true; }
    void sendBuffer(std::shared_ptr<std::vector<std::byte>> buffer, bool partial) override {
        // A null buffer is recorded as size 0, so a flush with nothing left to send can be
        // recorded too.
        handed.emplace_back(buffer ? buffer->size() : 0, partial);
    }
    std::vector<std::pair<std::size_t, bool>> handed;

protected:
    bool hasMessageAvailable(Rpc::EventDrivenNetworkTransportHandler&) override { return false; }
};

}  // namespace

TEST(SocketNetworkTransport, WriteBufferIsHandedOverPastSixtyFourKibibytesAndAtFlush) {
    RecordingTransport transport;
    const std::vector<std::byte> bytes(65536);
    transport.send(bytes.data(), bytes.size());
    // Exactly 65536 bytes stay in the buffer; one more byte makes 65537 and hands the whole buffer
    // over as a partial piece. The ten bytes after that wait for flush(), which hands them over
    // with partial false.
    EXPECT_TRUE(transport.handed.empty());
    transport.send(bytes.data(), 1);
    ASSERT_EQ(transport.handed.size(), 1u);
    EXPECT_EQ(transport.handed[0], std::make_pair(std::size_t{65537}, true));
    transport.send(bytes.data(), 10);
    transport.flush();
    ASSERT_EQ(transport.handed.size(), 2u);
    EXPECT_EQ(transport.handed[1], std::make_pair(std::size_t{10}, false));
}

TEST(SocketRoundRobinNetworkTransport, ServesWaitingClientsInTurnOneRequestEach) {
    auto driver = std::make_shared<SocketNetworkTransportEventDriver>();
    auto handler = std::make_shared<EchoHandler>(2);
    // Set before the transport listens, so no request is served until all of them have arrived.
    handler->paused = true;
    auto transport = Served::listen<SocketRoundRobinNetworkTransport>(driver, handler);
    Client a(transport->boundPort());
    // Waiting for each acceptance fixes the connection order a, b, then c and idle, on which the
    // expected turns depend.
    ASSERT_TRUE(eventually([&] { return transport->connectionCount() == 1; }));
    Client b(transport->boundPort());
    ASSERT_TRUE(eventually([&] { return transport->connectionCount() == 2; }));
    Client c(transport->boundPort());
    Client idle(transport->boundPort());
    ASSERT_TRUE(eventually([&] { return transport->connectionCount() == 4; }));
    a.send("a1a2");
    b.send("b1b2");
    c.send("c1");
    // Every request waits in the transport, none in the kernel, before the turns begin.
    ASSERT_TRUE(eventually([&] { return Distribution::testing::everythingSentWasRead(transport->boundPort()); }));
    handler->paused = false;
    // Clearing `paused` is no socket event, so without this call the driver might go on sleeping
    // with the requests already received.
    driver->wakeUp();
    EXPECT_EQ(a.receive(6), "a1!a2!");
    EXPECT_EQ(b.receive(6), "b1!b2!");
    EXPECT_EQ(c.receive(3), "c1!");
    // The first round serves a1, b1 and c1 and passes over the idle client; the second serves a2
    // and b2. Serving one client until it is empty would give a1, a2, b1 instead.
    EXPECT_EQ(handler->order(), (std::vector<std::string>{"a1", "b1", "c1", "a2", "b2"}));
    driver->unregisterTransport(transport);
}

TEST(SocketRoundRobinNetworkTransport, ReplyLargerThanOnePieceGoesWholeToItsClient) {
    auto driver = std::make_shared<SocketNetworkTransportEventDriver>();
    class BigReply : public EchoHandler {
    public:
        BigReply() : EchoHandler(1) {}
        void onReadyToSend(Rpc::EventDrivenNetworkTransport& transport) override {
            std::string reply;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (replies.empty()) return;
                // Each reply repeats its request's letter, so a piece sent to the wrong client
                // would show as a foreign letter.
                reply = std::string(200000, replies.front()[0]);
                replies.pop_front();
            }
            // The second call already takes the buffer past 65536 bytes, so pieces go out before
            // the reply is complete. The transport has to keep the same client current until
            // flush() ends the message.
            for (std::size_t i = 0; i < reply.size(); i += 50000) transport.send(reply.data() + i, 50000);
            transport.flush();
        }
    };
    auto handler = std::make_shared<BigReply>();
    auto transport = Served::listen<SocketRoundRobinNetworkTransport>(driver, handler);
    Client a(transport->boundPort());
    Client b(transport->boundPort());
    ASSERT_TRUE(eventually([&] { return transport->connectionCount() == 2; }));
    a.send("x");
    b.send("y");
    EXPECT_EQ(a.receive(200000), std::string(200000, 'x'));
    EXPECT_EQ(b.receive(200000), std::string(200000, 'y'));
    driver->unregisterTransport(transport);
}

// A reply that is ready only after its client has gone must not reach the client served next
// (whose own call could share its transaction number); that client is answered in its turn.
TEST(SocketRoundRobinNetworkTransport, ReplyToAClientThatLeftGoesToNobodyElse) {
    auto driver = std::make_shared<SocketNetworkTransportEventDriver>();
    class HeldReplies : public EchoHandler {
    public:
        HeldReplies() : EchoHandler(1) {}
        void onDataAvailable(Rpc::EventDrivenNetworkTransport& transport) override {
            std::string message(1, '\0');
            if (transport.read(message.data(), 1) != 1) return;
            std::lock_guard<std::mutex> lock(mutex);
            readOrder.push_back(message);
            replies.push_back(message + "!");
            // While `held` is true the reply is queued but no send is requested, so the transport
            // goes on waiting for the answer it owes.
            if (!held) transport.requestSend();
        }
        bool held = true;  // guarded by mutex
    };
    auto handler = std::make_shared<HeldReplies>();
    auto transport = Served::listen<SocketRoundRobinNetworkTransport>(driver, handler);
    auto leaving = std::make_unique<Client>(transport->boundPort());
    Client staying(transport->boundPort());
    ASSERT_TRUE(eventually([&] { return transport->connectionCount() == 2; }));
    leaving->send("a");
    // The request must have been read before the client leaves; otherwise no reply would be owed.
    ASSERT_TRUE(eventually([&] { return handler->order().size() == 1; }));
    leaving.reset();
    ASSERT_TRUE(eventually([&] { return transport->connectionCount() == 1; }));
    // This request has to wait, as the transport still counts the departed client's call as being
    // served.
    staying.send("b");
    {
        std::lock_guard<std::mutex> lock(handler->mutex);
        // Cleared before the owed reply is released, so that reading "b" requests its own send. In
        // the other order "b" could be read while still held, and its answer would never be
        // requested.
        handler->held = false;
    }
    transport->requestSend();  // the answer to "a", owed to the client that left
    // The first send takes "a!" from the queue and it goes to nobody; then "b" is read and
    // answered. Had the first reply gone to the wrong client, these two bytes would be "a!".
    EXPECT_EQ(staying.receive(2), "b!");
    // Waits 200 ms to show that no stray bytes follow the answer.
    EXPECT_EQ(staying.receive(1, 200ms), "");
    EXPECT_EQ(handler->order(), (std::vector<std::string>{"a", "b"}));
    driver->unregisterTransport(transport);
}

TEST(SocketBindOneNetworkTransport, SecondClientIsClosedAndTheFirstUnaffected) {
    auto driver = std::make_shared<SocketNetworkTransportEventDriver>();
    auto handler = std::make_shared<EchoHandler>(2);
    auto transport = std::make_shared<SocketBindOneNetworkTransport>(0, 2000ms);
    EXPECT_THROW(
        {
            try {
                transport->read(nullptr, 1);
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Socket not connected");
                // Rethrown so that EXPECT_THROW still sees the exception after its text has been
                // checked.
                throw;
            }
        },
        std::runtime_error);
    driver->registerTransport(transport, handler);
    ASSERT_TRUE(transport->isOpen());
    Client first(transport->boundPort());
    ASSERT_TRUE(eventually([&] { return transport->connectionCount() == 1; }));
    Client second(transport->boundPort());
    // The kernel completes the second connection through the backlog, so the client connects
    // normally and learns of the refusal from the close that follows.
    EXPECT_TRUE(second.seesClose());
    first.send("hi");
    EXPECT_EQ(first.receive(3), "hi!");
    // The first client going away is reported once.
    first.socket = Socket(Socket::invalidHandle);
    EXPECT_TRUE(eventually([&] { return handler->closed.load() == 1; }));
    // Leaves time for further driver passes, so a repeated report would be counted.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(handler->closed.load(), 1);
    driver->unregisterTransport(transport);
}

TEST(SocketPublishNetworkTransport, SendsToEverySubscriberAndNeverReceives) {
    auto driver = std::make_shared<SocketNetworkTransportEventDriver>();
    auto handler = std::make_shared<EchoHandler>(1);
    auto transport = Served::listen<SocketPublishNetworkTransport>(driver, handler);
    Client a(transport->boundPort());
    Client b(transport->boundPort());
    ASSERT_TRUE(eventually([&] { return transport->connectionCount() == 2; }));
    a.send("ignored");
    // There is no event to wait for when nothing should happen, so the test gives the bytes a
    // moment to arrive before checking that the handler got none.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(transport->hasDataAvailable());
    EXPECT_TRUE(handler->order().empty());
    EXPECT_THROW(transport->read(nullptr, 1), std::runtime_error);
    // Sent straight from the test thread, without requestSend() or the handler's queue.
    transport->send("news", 4);
    transport->flush();
    EXPECT_EQ(a.receive(4), "news");
    EXPECT_EQ(b.receive(4), "news");
    driver->unregisterTransport(transport);
}

// A subscriber that never reads is dropped once its backlog passes the limit; the others go on.
TEST(SocketPublishNetworkTransport, SubscriberThatNeverReadsIsDroppedAboveTheBacklogLimit) {
    auto driver = std::make_shared<SocketNetworkTransportEventDriver>();
    auto handler = std::make_shared<EchoHandler>(1);
    auto transport = Served::listen<SocketPublishNetworkTransport>(driver, handler);
    // 4 MiB is the size of 64 messages of 64 KiB. The run sends 400, or 25 MiB, which leaves ample
    // data beyond what the kernel's buffers absorb before the backlog starts to grow.
    transport->setSendBacklogLimit(4 << 20);
    Client stalled(transport->boundPort());
    Client reader(transport->boundPort());
    ASSERT_TRUE(eventually([&] { return transport->connectionCount() == 2; }));
    const std::string message(64 * 1024, 'm');
    std::atomic<bool> done{false};
    std::atomic<std::size_t> readBytes{0};
    std::thread readerThread([&] {
        // An empty 200 ms wait ends the loop only after `done` is set; before that it may just
        // mean that the sender is slow. Once `done` is set, the loop also ends when all 400
        // messages have been read.
        while (!done || readBytes < message.size() * 400) {
            const auto got = reader.receive(1 << 20, 200ms).size();
            if (got == 0 && done) break;
            readBytes += got;
        }
    });
    // Message i is sent once the reader is at most 16 messages behind: for i = 20 it must have
    // read 4. That lag is 1 MiB, a quarter of the backlog limit.
    for (int i = 0; i < 400; ++i) {
        // Pace the sender by the reader, so that a busy machine never lets the reading
        // subscriber's own backlog reach the limit too.
        if (!eventually([&] { return readBytes + 16 * message.size() >= i * message.size(); })) {
            ADD_FAILURE() << "the reading subscriber stopped receiving";
            break;
        }
        {
            std::lock_guard<std::mutex> lock(handler->mutex);
            handler->replies.push_back(message);
        }
        transport->requestSend();
        std::this_thread::sleep_for(1ms);
    }
    // One connection remains, and the full byte count checked below shows that it is the reading
    // one.
    EXPECT_TRUE(eventually([&] { return transport->connectionCount() == 1; }));
    done = true;
    readerThread.join();
    EXPECT_EQ(readBytes, message.size() * 400);
    driver->unregisterTransport(transport);
}

TEST(SocketBindManyNetworkTransport, TakenPortLeavesItClosedAndAStoppedOneListensAgain) {
    auto first = std::make_shared<SocketRoundRobinNetworkTransport>(0, 2000ms);
    first->start().get();
    ASSERT_TRUE(first->isOpen());
    auto second = std::make_shared<SocketRoundRobinNetworkTransport>(first->boundPort(), 2000ms);
    auto future = second->start();
    // The future says that the attempt is over, not that it succeeded; a failed listen shows in
    // isOpen() and listenFailure().
    EXPECT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(second->isOpen());
    EXPECT_EQ(second->listenFailure(),
              "Cannot listen on port " + std::to_string(first->boundPort()) + ": Address already in use");
    EXPECT_EQ(first->listenFailure(), "");
    first->stop();
    EXPECT_FALSE(first->isOpen());
    first->start().get();
    EXPECT_TRUE(first->isOpen());
}

TEST(SocketNetworkTransport, SendRequestBeforeRegistrationIsDeliveredAfterIt) {
    auto driver = std::make_shared<SocketNetworkTransportEventDriver>();
    auto handler = std::make_shared<EchoHandler>(1);
    // No lock is needed yet, as the handler is not registered and no driver thread can reach it.
    handler->replies.push_back("early");
    auto transport = std::make_shared<SocketBindOneNetworkTransport>(0, 2000ms);
    // With no driver attached, the request is just counted in the transport. Registration has to
    // make the driver notice that count, or the early reply would stay queued.
    transport->requestSend();
    driver->registerTransport(transport, handler);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(handler->mutex);
        // The handler removes the reply before sending it, so an empty queue proves that
        // onReadyToSend() ran, though no client is connected.
        return handler->replies.empty();
    }));
    driver->unregisterTransport(transport);
}

TEST(SocketConnectNetworkTransport, ConnectsAndReportsClosedOnEveryPassAfterThePeerLeaves) {
    auto driver = std::make_shared<SocketNetworkTransportEventDriver>();
    Socket listener;
    ASSERT_TRUE(listener.setReuseAddress());
    ASSERT_TRUE(listener.bind(htonl(INADDR_LOOPBACK), 0));
    ASSERT_TRUE(listener.listen(1));
    sockaddr_in address{};
    ASSERT_TRUE(listener.localAddress(address));
    auto handler = std::make_shared<EchoHandler>(2);
    auto transport = std::make_shared<SocketConnectNetworkTransport>("localhost", ntohs(address.sin_port), 2000ms);
    // The name is already resolved before start() is called.
    EXPECT_EQ(transport->host(), "127.0.0.1");
    driver->registerTransport(transport, handler);
    ASSERT_TRUE(transport->isOpen());
    Socket server = listener.accept();
    ASSERT_TRUE(server.isValid());
    ASSERT_EQ(::send(server.handle(), "ok", 2, MSG_NOSIGNAL), 2);
    char reply[3] = {};
    pollfd fd{server.handle(), POLLIN, 0};
    ASSERT_EQ(::poll(&fd, 1, 3000), 1);
    // MSG_WAITALL waits for all three bytes, since poll() reports readiness as soon as the first
    // one arrives.
    ASSERT_EQ(::recv(server.handle(), reply, 3, MSG_WAITALL), 3);
    EXPECT_EQ(std::string(reply, 3), "ok!");
    server = Socket(Socket::invalidHandle);
    // At least one, because each pass reports the close again and several may have run by now. The
    // bind-one transport, in contrast, reports a lost client once.
    EXPECT_TRUE(eventually([&] { return handler->closed.load() >= 1; }));
    EXPECT_FALSE(transport->isOpen());
    // Every further pass reports it again while it stays registered.
    const int before = handler->closed.load();
    // Forces another pass, so the count must rise even without socket activity.
    driver->wakeUp();
    EXPECT_TRUE(eventually([&] { return handler->closed.load() > before; }));
    driver->unregisterTransport(transport);
}

TEST(SocketConnectNetworkTransport, UnresolvableHostFailsAtOnce) {
    auto transport = std::make_shared<SocketConnectNetworkTransport>("no-such-host.invalid", 1, 2000ms);
    auto future = transport->start();
    // A failed lookup leaves nothing to wait for, so the future is ready without using any of the
    // 2000 ms time-out.
    EXPECT_EQ(future.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(transport->isOpen());
}

// A listener whose accept queue is full drops new SYNs, so the attempt runs into its time-out.
TEST(SocketConnectNetworkTransport, UnansweredAttemptEndsAfterTheConnectTimeout) {
    Socket listener;
    ASSERT_TRUE(listener.bind(htonl(INADDR_LOOPBACK), 0));
    ASSERT_TRUE(listener.listen(0));
    sockaddr_in address{};
    ASSERT_TRUE(listener.localAddress(address));
    std::vector<Socket> fillers;
    for (int i = 0; i < 4; ++i) {
        Socket filler;
        // Non-blocking, because once the queue is full a blocking connect would hang here just
        // like the attempt under test.
        filler.setBlocking(false);
        filler.connect(address);
        // Kept in the vector so that the connections stay open and go on occupying the accept
        // queue.
        fillers.push_back(std::move(filler));
    }
    // Gives the fillers' handshakes time to fill the queue before the measured attempt starts.
    std::this_thread::sleep_for(50ms);
    auto transport = std::make_shared<SocketConnectNetworkTransport>("127.0.0.1", ntohs(address.sin_port), 300ms);
    const auto start = std::chrono::steady_clock::now();
    auto future = transport->start();
    // A second start() neither waits for the first attempt nor replaces it: its own future is
    // ready while `future` still runs to the time-out.
    auto again = transport->start();  // under way: ready at once, still not open
    EXPECT_EQ(again.wait_for(0s), std::future_status::ready);
    EXPECT_FALSE(transport->isOpen());
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready);
    if (transport->isOpen()) GTEST_SKIP() << "the kernel accepted past the backlog; no unanswered peer to test";
    // The clock was read before start(), so the measured time covers the whole attempt; the bound
    // leaves 20 ms of slack below the 300 ms time-out.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 280ms);
}

// poll() has no descriptor limit: with more than 1024 descriptors open the driver still serves.
TEST(SocketNetworkTransportEventDriver, ServesWithMoreThan1024DescriptorsOpen) {
    // Declared before the driver and sockets, so it is destroyed after them and the low numbers
    // stay taken throughout. The kernel hands out the lowest free descriptor, which puts
    // everything opened later above 1024.
    const DescriptorsAbove1024 filler;
    if (!filler.held()) GTEST_SKIP() << "the descriptor limit is below 1300";
    auto driver = std::make_shared<SocketNetworkTransportEventDriver>();
    auto handler = std::make_shared<EchoHandler>(2);
    auto transport = Served::listen<SocketRoundRobinNetworkTransport>(driver, handler);
    Client client(transport->boundPort());
    ASSERT_GT(client.socket.handle(), 1024);
    client.send("hi");
    EXPECT_EQ(client.receive(3), "hi!");
    driver->unregisterTransport(transport);
}

TEST(SocketNetworkTransportEventDriver, ExceptionFromAHandlerIsReportedAndTheLoopGoesOn) {
    auto driver = std::make_shared<SocketNetworkTransportEventDriver>();
    std::atomic<int> reported{0};
    driver->setExceptionReporter([&](std::exception_ptr) { ++reported; });
    class Throwing : public EchoHandler {
    public:
        Throwing() : EchoHandler(2) {}
        void onDataAvailable(Rpc::EventDrivenNetworkTransport& transport) override {
            // exchange() returns the old value, so the first call throws and later ones fall
            // through to the normal echo.
            if (!thrown.exchange(true)) {
                // Discards "xx" before throwing. Left unread, those two bytes would be a whole
                // message again, and the next call would echo them ahead of "ok".
                transport.read(nullptr, 2);
                throw std::runtime_error("handler failed");
            }
            EchoHandler::onDataAvailable(transport);
        }
        std::atomic<bool> thrown{false};
    };
    auto handler = std::make_shared<Throwing>();
    auto transport = Served::listen<SocketBindOneNetworkTransport>(driver, handler);
    Client client(transport->boundPort());
    client.send("xx");
    // Waits for the report before sending more, so the next reply proves that the loop survived
    // the exception.
    ASSERT_TRUE(eventually([&] { return reported.load() == 1; }));
    client.send("ok");
    EXPECT_EQ(client.receive(3), "ok!");
    driver->unregisterTransport(transport);
}
