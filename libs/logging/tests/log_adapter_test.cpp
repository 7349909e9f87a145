/*
 * Checks when messageLogged arrives, which calls log nothing, and how chained adapters and log
 * files work together. The fixture collects the received messages in a vector, through a receiver
 * object that lives in the test's thread. Messages logged in that thread arrive within the call,
 * while those of a worker thread arrive only when the test runs processEvents.
 */
#include "libs/logging/log_adapter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QVariant>

#include <thread>

#include "libs/logging/logging_handler.h"
#include "libs/base/tests/temp_folder.h"

namespace ov::logging {
namespace {

namespace fs = std::filesystem;

class LogAdapterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Static, because QCoreApplication keeps using argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "ov-logging-tests";
        static char* argv[] = {name, nullptr};
        // Created once and shared, as Qt allows only one application object at a time.
        if (QCoreApplication::instance() == nullptr) application = new QCoreApplication(argc, argv);
    }

    // Records messageLogged as a receiver in the adapter's thread sees it.
    void listen(LogAdapter& adapter) {
        QObject::connect(&adapter, &LogAdapter::messageLogged, &receiver, [this](LogMessagePtr m) { received.push_back(m); });
    }

    static QCoreApplication* application;
    QObject receiver;
    std::vector<LogMessagePtr> received;
};

QCoreApplication* LogAdapterTest::application = nullptr;

TEST_F(LogAdapterTest, MessagesOfTheOwnThreadArriveAtOnce) {
    LogAdapter adapter;
    listen(adapter);
    adapter.info(L"text", QString());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]->getMessage(), L"text");
    EXPECT_EQ(received[0]->getLocalizedMessage(), L"");
    adapter.warning(L"text", QStringLiteral("übersetzt"));
    EXPECT_EQ(received[1]->getLocalizedMessage(), L"\u00fcbersetzt");
    adapter.error(LocalizableString(nullptr, L"localizable"));
    adapter.separator();
    adapter.error(std::exception_ptr());
    // Four, not five: the null exception logs nothing.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[2]->getLogLevel(), LogLevel::Error);
    EXPECT_TRUE(received[3]->isSeparator());

    const auto made = LogAdapter::getLogMessage(std::make_exception_ptr(std::runtime_error("e")));
    EXPECT_EQ(made->getLogLevel(), LogLevel::Error);
    EXPECT_EQ(made->getMessage(), L"e");
    EXPECT_EQ(received.size(), 4u);
}

TEST_F(LogAdapterTest, MessagesOfOtherThreadsWaitForTheEventLoop) {
    LogAdapter adapter;
    listen(adapter);
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) adapter.info(std::to_wstring(i), QString());
    });
    worker.join();
    // After the join all five emissions are queued; none has run, as this thread has not processed
    // events yet.
    EXPECT_TRUE(received.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(received[i]->getMessage(), std::to_wstring(i));
}

TEST_F(LogAdapterTest, QueuedMessagesOfADestroyedAdapterAreDropped) {
    auto adapter = std::make_unique<LogAdapter>();
    listen(*adapter);
    std::thread worker([&] { adapter->info(L"late", QString()); });
    worker.join();
    // Destroyed while the call is still queued; Qt removes an object's pending events together
    // with it.
    adapter.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.empty());
}

TEST_F(LogAdapterTest, AdaptersChainAndStartNumberedFiles) {
    ov::test::TempFolder temp;
    LogAdapter first, second;
    listen(second);
    // The fixture listens to second only, so what it receives from first must have come through
    // this connection.
    QObject::connect(&first, &LogAdapter::messageLogged, &second, &LogAdapter::log);
    first.startLoggingToFile(temp.path(), L"ui.log");
    first.info(L"a", QString());
    // Message a has already created ui_0001.log, so the new file takes number 2 when b arrives.
    first.startLoggingToFile(temp.path(), L"ui.log");
    first.info(L"b", QString());
    first.stopLoggingToFile();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(temp / "ui_0001.log"));
    EXPECT_TRUE(fs::is_regular_file(temp / "ui_0002.log"));
    second.log(LogMessagePtr());
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(LogAdapterTest, MetaTypes) {
    // Must exist before the lookups below, because its constructor registers the names.
    LogAdapter adapter;
    EXPECT_EQ(QString(adapter.metaObject()->className()), QStringLiteral("ov::logging::LogAdapter"));
    EXPECT_TRUE(QMetaType::fromName("ov::logging::LogMessagePtr").isValid());
    EXPECT_TRUE(QMetaType::fromName("ov::logging::LogMessageCPtr").isValid());
    EXPECT_TRUE(QMetaType::fromName("ov::logging::LogLevel").isValid());
    const QVariant level = QVariant::fromValue(LogLevel::Warning);
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << level.value<LogLevel>();
    }
    // Warning is 3, written as a 32-bit integer with the highest byte first.
    EXPECT_EQ(bytes, QByteArray::fromHex("00000003"));
}

}  // namespace
}  // namespace ov::logging
