#include "server/master/state_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/uuid/uuid_io.hpp>

#include "libs/serialization/polymorphic.h"
#include "server/master/job_queue.h"
#include "libs/base/random_uuid.h"
#include "server/master/server_state.h"
#include "server/master/tests/temporary_folder.h"
#include "server/master/tests/test_parameters.h"
#include "server/rpc/errors.h"

using namespace Distribution;
using Distribution::testing::contentOf;
using Folder = Distribution::testing::TemporaryFolder;

namespace {

bool writeText(const std::string& path, const std::string& text) {
    return writeFileAtomically(path, [&](std::ostream& out) {
        out << text;
        return true;
    });
}

}  // namespace

TEST(StateFile, SaveReplacesTheFileWhole) {
    Folder folder;
    const std::string path = folder.file("server.state");
    ASSERT_TRUE(writeText(path, "first"));
    EXPECT_EQ(contentOf(path), "first");
    const std::string large(300000, 'x');  // more than one buffer
    ASSERT_TRUE(writeText(path, large));
    EXPECT_EQ(contentOf(path), large);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"server.state"});
}

TEST(StateFile, FailedSaveSaysSoAndKeepsTheOldFile) {
    Folder folder;
    const std::string path = folder.file("server.state");
    ASSERT_TRUE(writeText(path, "old state"));
    ::chmod(path.c_str(), 0640);

    EXPECT_FALSE(writeFileAtomically(path, [](std::ostream& out) {
        out << "half";
        return false;
    }));
    EXPECT_FALSE(writeFileAtomically(path, [](std::ostream& out) -> bool {
        out << "half";
        throw std::runtime_error("Unable to write to stream.");
    }));
    EXPECT_EQ(contentOf(path), "old state");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"server.state"});

    // A save keeps the mode of the file it replaces.
    ASSERT_TRUE(writeText(path, "new state"));
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // No folder, or a folder where the file should be.
    EXPECT_FALSE(writeText(folder.file("missing/server.state"), "x"));
    ASSERT_EQ(::mkdir(folder.file("taken").c_str(), 0755), 0);
    EXPECT_FALSE(writeText(folder.file("taken"), "x"));
    struct stat taken {};
    ASSERT_EQ(::stat(folder.file("taken").c_str(), &taken), 0);
    EXPECT_TRUE(S_ISDIR(taken.st_mode));
}

// A failed save says which step failed on which file: mostly the temporary file beside it.
TEST(StateFile, FailedSaveNamesTheFileThatFailed) {
    using Step = FileWriteFailure::Step;
    const struct {
        const char* label;
        std::function<std::string(const Folder&)> prepare;  // returns the path to save to
        bool writerGivesUp;
        Step step;
        std::string file;  // relative to the folder
        int error;
    } cases[] = {
        {"a folder where the temporary file goes",
         [](const Folder& f) {
             ::mkdir(f.file("server.state.tmp").c_str(), 0755);
             return f.file("server.state");
         },
         false, Step::Temporary, "server.state.tmp", EISDIR},
        {"no folder", [](const Folder& f) { return f.file("missing/server.state"); }, false, Step::Temporary,
         "missing/server.state.tmp", ENOENT},
        {"the writer gives up", [](const Folder& f) { return f.file("server.state"); }, true, Step::Temporary,
         "server.state.tmp", 0},
        {"a folder where the state file goes",
         [](const Folder& f) {
             ::mkdir(f.file("server.state").c_str(), 0755);
             return f.file("server.state");
         },
         false, Step::Rename, "server.state", EISDIR},
    };
    for (const auto& c : cases) {
        Folder folder;
        const std::string path = c.prepare(folder);
        FileWriteFailure failure;
        EXPECT_FALSE(writeFileAtomically(path, [&](std::ostream& out) {
            out << "state";
            return !c.writerGivesUp;
        }, &failure)) << c.label;
        EXPECT_EQ(failure.step, c.step) << c.label;
        EXPECT_EQ(failure.file, folder.file(c.file)) << c.label;
        EXPECT_EQ(failure.error, c.error) << c.label;
    }
}

TEST(StateFile, LoadGivesTheFileSizeAndKeepsRefusedFilesAside) {
    Folder folder;
    const std::string path = folder.file("server.state");
    std::int64_t limit = -1;
    auto accept = [&](std::istream& in, std::int64_t size) {
        limit = size;
        return in.good();
    };
    EXPECT_EQ(loadStateFile(path, accept).outcome, StateFileLoad::Missing);

    ASSERT_TRUE(writeText(path, "twelve bytes"));
    EXPECT_EQ(loadStateFile(path, accept).outcome, StateFileLoad::Loaded);
    EXPECT_EQ(limit, 12);
    EXPECT_EQ(contentOf(path), "twelve bytes");

    auto refuse = [](std::istream&, std::int64_t) -> bool { throw std::runtime_error("Wrong version."); };
    const auto first = loadStateFile(path, refuse);
    ASSERT_EQ(first.outcome, StateFileLoad::KeptAside);
    EXPECT_EQ(first.keptAs.rfind(path + ".unreadable-", 0), 0u) << first.keptAs;
    EXPECT_EQ(first.keptAs.size(), path.size() + std::string(".unreadable-2024-01-31-23-59-59").size());
    EXPECT_EQ(contentOf(first.keptAs), "twelve bytes");
    EXPECT_EQ(loadStateFile(path, accept).outcome, StateFileLoad::Missing);

    // A second bad file within the same second gets a suffix; neither overwrites the other.
    ASSERT_TRUE(writeText(path, "second"));
    const auto second = loadStateFile(path, [](std::istream&, std::int64_t) { return false; });
    ASSERT_EQ(second.outcome, StateFileLoad::KeptAside);
    EXPECT_NE(second.keptAs, first.keptAs);
    EXPECT_EQ(contentOf(second.keptAs), "second");
    EXPECT_EQ(contentOf(first.keptAs), "twelve bytes");

    // Something that is no regular file is moved aside too, so a save can take its place.
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    EXPECT_EQ(loadStateFile(path, accept).outcome, StateFileLoad::KeptAside);
    EXPECT_TRUE(writeText(path, "fresh"));
}

// A state kept elsewhere behind a symbolic link is loaded through the link and saved where it
// lies, the link kept; anything else at the state's place that is no regular file is set aside
// with the reason, and the next save writes a regular file there.
TEST(StateFile, ALinkToAStateIsLoadedAndSavedThroughAndAnythingElseIsSetAsideWithItsReason) {
    Folder folder;
    const std::string elsewhere = folder.file("disk");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    const std::string target = elsewhere + "/server.state";
    const std::string path = folder.file("server.state");

    ASSERT_TRUE(writeText(target, "the state"));
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    std::int64_t size = -1;
    std::string content;
    const auto accept = [&](std::istream& in, std::int64_t limit) {
        size = limit;
        content.assign(std::istreambuf_iterator<char>(in), {});
        return true;
    };
    EXPECT_EQ(loadStateFile(path, accept).outcome, StateFileLoad::Loaded);
    EXPECT_EQ(size, 9);  // the state's, not the link's
    EXPECT_EQ(content, "the state");
    ASSERT_TRUE(writeText(path, "the next state"));
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(contentOf(target), "the next state");
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"disk", "server.state"}));
    // The temporary file goes beside the state, and a failure names it there.
    ASSERT_EQ(::mkdir((target + ".tmp").c_str(), 0755), 0);
    FileWriteFailure failure;
    EXPECT_FALSE(writeFileAtomically(path, [](std::ostream& out) { return bool(out << "lost"); }, &failure));
    EXPECT_EQ(failure.file, target + ".tmp");
    EXPECT_EQ(failure.error, EISDIR);
    EXPECT_EQ(contentOf(target), "the next state");
    ASSERT_EQ(::rmdir((target + ".tmp").c_str()), 0);

    const struct {
        const char* label;
        std::function<void(const std::string&)> make;  // makes what stands at the path
        std::string reason;
    } cases[] = {
        {"a directory", [](const std::string& p) { ::mkdir(p.c_str(), 0755); }, "is a directory"},
        {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }, "is not a regular file"},
        {"a link to a directory", [&](const std::string& p) { ::symlink(elsewhere.c_str(), p.c_str()); },
         "is a symbolic link to a directory"},
        {"a link to a FIFO",
         [&](const std::string& p) {
             ::mkfifo((elsewhere + "/fifo").c_str(), 0644);
             ::symlink((elsewhere + "/fifo").c_str(), p.c_str());
         },
         "is a symbolic link to a file that is not a regular file"},
        {"a dangling link", [](const std::string& p) { ::symlink("gone/server.state", p.c_str()); },
         "is a symbolic link to \"gone/server.state\", which does not exist"},
        {"a loop of links", [](const std::string& p) { ::symlink(p.c_str(), p.c_str()); },
         "is a symbolic link in a loop of links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        c.make(path);
        struct stat made {};
        ASSERT_EQ(::lstat(path.c_str(), &made), 0);
        bool called = false;
        const auto result = loadStateFile(path, [&](std::istream&, std::int64_t) { return called = true; });
        EXPECT_FALSE(called);
        ASSERT_EQ(result.outcome, StateFileLoad::KeptAside);
        EXPECT_EQ(result.reason, c.reason);
        // What stood there was moved aside as it was (a link as a link), its target untouched.
        struct stat kept {};
        ASSERT_EQ(::lstat(result.keptAs.c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mode & S_IFMT, made.st_mode & S_IFMT);
        EXPECT_EQ(contentOf(target), "the next state");
        ASSERT_TRUE(writeText(path, "fresh"));
        ASSERT_EQ(::lstat(path.c_str(), &made), 0);
        EXPECT_TRUE(S_ISREG(made.st_mode));
        std::system(("rm -rf '" + result.keptAs + "'").c_str());
    }
    // A refused content keeps its reason empty: the caller says it could not be read.
    EXPECT_EQ(loadStateFile(path, [](std::istream&, std::int64_t) { return false; }).reason, "");
}

namespace {

std::shared_ptr<ov::serialization::CombinedArchiving> nodeArchiving() {
    return std::make_shared<ov::serialization::CombinedArchiving>(std::make_shared<Protocol::ErrorArchiving>(),
                                                                  std::make_shared<Distribution::testing::TestParametersArchiving>());
}

std::string writeState(const boost::uuids::uuid& identifier, const JobQueue& queue,
                       const std::vector<Protocol::SlaveInfo>& nodes) {
    std::ostringstream out;
    ov::serialization::StreamArchiver archiver(out);
    addStateArchiving(*archiver.getStrategy(), nodeArchiving());
    writeServerState(archiver, identifier, queue, nodes);
    return out.str();
}

void readState(const std::string& bytes, boost::uuids::uuid& identifier, JobQueue& queue,
               std::vector<Protocol::SlaveInfo>& nodes) {
    std::istringstream in(bytes);
    ov::serialization::StreamUnarchiver unarchiver(in);
    addStateArchiving(*unarchiver.getStrategy(), nodeArchiving());
    unarchiver.setByteLimit(static_cast<std::int64_t>(bytes.size()));
    readServerState(unarchiver, identifier, queue, nodes);
}

}  // namespace

TEST(ServerState, EmptyStateIs52Bytes) {
    JobQueue queue;
    const auto identifier = ov::generateRandomUuid();
    const std::string bytes = writeState(identifier, queue, {});
    ASSERT_EQ(bytes.size(), 52u);
    const std::string expected = std::string("\x01\0\0\0", 4) + std::string("\0\0\0\0", 4) +
                                 std::string(reinterpret_cast<const char*>(identifier.data), 16) +
                                 std::string("\x10\0\0\0", 4) +                                 // identifier record
                                 std::string("\x01\0\0\0", 4) + std::string(8, '\0') +        // queue record
                                 std::string("\x08\0\0\0", 4) + std::string(8, '\0');         // node count
    EXPECT_EQ(bytes, expected);
}

TEST(ServerState, JobItemsFollowTheNodesStrategiesInTheIndexSpace) {
    JobQueue queue;
    queue.addJob(std::make_shared<JobData>(Distribution::testing::makeParameters("indexed")));
    const std::string bytes = writeState(ov::generateRandomUuid(), queue, {});
    // format 4, identifier 24, queue version 4, count 8, job uuid 24, null flag 1, then the index:
    // five protocol errors, one parameters kind, so the job item is 7 and its parameters 6.
    EXPECT_EQ(bytes.substr(65, 8), std::string("\x07\0\0\0\0\0\0\0", 8));
    const std::size_t parameters = 65 + 8 + 4 + 56 + 1;
    EXPECT_EQ(bytes.substr(parameters, 8), std::string("\x06\0\0\0\0\0\0\0", 8));
}

TEST(ServerState, RoundTripAndRefusals) {
    JobQueue queue;
    const auto job = queue.addJob(std::make_shared<JobData>(Distribution::testing::makeParameters("kept")));
    Protocol::SlaveInfo node;
    node.identifier = ov::generateRandomUuid();
    node.state = Protocol::SlaveState::Idle;
    node.name = "node-a";
    node.address = "127.0.0.1";
    node.rpcPort = 55010;
    node.notificationPort = 55011;
    const auto identifier = ov::generateRandomUuid();
    const std::string bytes = writeState(identifier, queue, {node});

    JobQueue restored;
    boost::uuids::uuid readIdentifier{};
    std::vector<Protocol::SlaveInfo> nodes;
    readState(bytes, readIdentifier, restored, nodes);
    EXPECT_EQ(readIdentifier, identifier);
    ASSERT_EQ(nodes.size(), 1u);
    node.notificationPort = 0;  // not part of the record
    EXPECT_EQ(nodes[0], node);
    EXPECT_EQ(Distribution::testing::nameOf(std::dynamic_pointer_cast<JobData>(restored.find(job))->parameters()), "kept");

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"format number 2", std::string("\x02\0\0\0", 4) + bytes.substr(4)},
        {"cut inside the queue", bytes.substr(0, 80)},
        {"cut inside the nodes", bytes.substr(0, bytes.size() - 3)},
        {"queue record version 2", bytes.substr(0, 28) + std::string("\x02\0\0\0", 4) + bytes.substr(32)},
        {"empty", std::string()},
    };
    for (const auto& c : cases) {
        boost::uuids::uuid unchanged = identifier;
        std::vector<Protocol::SlaveInfo> untouched;
        JobQueue target;
        EXPECT_ANY_THROW(readState(c.bytes, unchanged, target, untouched)) << c.what;
        EXPECT_EQ(unchanged, identifier) << c.what;
        EXPECT_TRUE(untouched.empty()) << c.what;
    }
}
