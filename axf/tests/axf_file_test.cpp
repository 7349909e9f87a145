/*
 * Checks the life of a file object: which files open, how openings of one path share or exclude
 * each other, and what the root offers once open. Most tests create a file in an inner scope, let
 * it close, and then open it again or read it with raw HDF5 calls. The registry of open files is
 * process-wide state that these tests observe through its pair of counts, readers first and
 * writers second. Openings that conflict wait for each other across threads but are refused within
 * one thread.
 */
#include "axf/axf_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <boost/smart_ptr/make_shared.hpp>

#include "axf/base_node.h"
#include "axf/color_spec_cache_entry.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "libs/base/tests/fifo_wait.h"

namespace axf {
namespace {

using test::H5Id;
using test::LogCapture;
using test::wide;

// Opens the file by itself, so it is called after the AxFFile has closed. The result stays -99
// when the attribute cannot be opened, which no expected version number equals.
std::int32_t rootInt(const std::filesystem::path& path, const char* name) {
    H5Id file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT));
    H5Id attribute(H5Aopen_by_name(file, "/", name, H5P_DEFAULT, H5P_DEFAULT));
    std::int32_t value = -99;
    if (attribute.id >= 0) H5Aread(attribute, H5T_NATIVE_INT32, &value);
    return value;
}

// Files that nothing of ours holds open any more.
ssize_t openHdf5Files() { return H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_FILE); }

// Versions are compared number by number: 1.100.0 is newer than 1.9.0 although it sorts before it
// as text. Too new a version keeps the file closed, an old 0.x one only logs a line, and a major
// number of -1 counts as no version at all.
TEST(AxFFileTest, OpeningChecksTheStoredVersion) {
    struct Case {
        const char* label;
        bool versioned;
        AxFVersion stored;
        bool readOnly;
        bool opens;
        std::wstring severity;
        std::wstring line;  // the version line, or the message after the file name
    };
    const Case cases[] = {
        {"1.9.1", true, {1, 9, 1}, true, false, L"error",
         L"File has unsupported AxF version 1.9.1! (The highest fully-supported AxF version is 1.9.0)"},
        {"1.100.0", true, {1, 100, 0}, true, false, L"error",
         L"File has unsupported AxF version 1.100.0! (The highest fully-supported AxF version is 1.9.0)"},
        {"0.5.2", true, {0, 5, 2}, true, true, L"error", L"File has unsupported AxF version 0.5! (The current AxF version is 1.x)"},
        {"0.7.0", true, {0, 7, 0}, true, true, L"warning", L"File has deprecated AxF version 0.7 (The current AxF version is 1.x)"},
        {"1.9.0", true, {1, 9, 0}, true, true, L"", L""},
        {"unversioned read-only", false, {}, true, false, L"error", L"Unversioned AxF files are not supported anymore!"},
        {"-1.0.0 read-only", true, {-1, 0, 0}, true, false, L"error", L"Unversioned AxF files are not supported anymore!"},
        {"unversioned writable", false, {}, false, true, L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ov::test::TempFolder folder;
        const auto path = folder / "v.axf";
        {
            // The raw handle has to close at the end of this scope, before the same file is opened
            // through AxFFile.
            H5Id file(test::createPlainFile(path));
            if (c.versioned) test::writeVersionAttributes(file, c.stored.major, c.stored.minor, c.stored.revision);
        }
        LogCapture log;
        {
            AxFFile file(wide(path), false, c.readOnly, false);
            EXPECT_EQ(file.isOpen(), c.opens);
        }
        if (!c.line.empty()) {
            // A refusal is logged with the file name in front, while the version line of a file
            // that does open stands alone.
            const std::wstring expected =
                c.opens ? c.line : L"AxF file \"" + wide(path) + L"\": " + c.line;
            EXPECT_TRUE(log.has(c.severity, expected)) << log.dump();
        } else {
            for (const auto& line : log.lines()) EXPECT_NE(line.severity, L"error") << log.dump();
        }
        // Opening an unversioned file for writing stamps it with a version, which is why that row
        // opens and its read-only twin does not.
        if (!c.versioned && !c.readOnly) {
            EXPECT_EQ(rootInt(path, "axf.version.major"), 1);
        }
        EXPECT_EQ(openHdf5Files(), 0) << "a failed or closed opening keeps no HDF5 file open";
        // Refused openings must also give back their registry entry, or a later opening of the
        // path would find it still held.
        EXPECT_EQ(AxFOpenFileRegistry::instance().counts(wide(path)), std::make_pair(0, 0));
    }
}

TEST(AxFFileTest, NewFilesOverwriteAndFailures) {
    ov::test::TempFolder folder;
    const auto path = folder / "my file.axf";
    {
        LogCapture log;
        // The second argument asks for overwriting and the third for read-only access, so this is
        // a read-only opening of a file that does not exist. It must fail without creating one.
        AxFFile file(wide(path), false, true, false);
        EXPECT_FALSE(file.isOpen());
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_TRUE(log.has(L"error", L"AxF file \"" + wide(path) + L"\": Tried to create new read-only file."))
            << log.dump();
        EXPECT_TRUE(log.has(L"info", L"Opening AxF file \"my file.axf\""));
    }
    {
        AxFFile file(wide(path), false, false, false);
        ASSERT_TRUE(file.isOpen());
        EXPECT_TRUE(file.isEmpty());
        // The root is named after the file without its extension.
        EXPECT_EQ(file.getRootNode()->getName(), "root (my file)");
        EXPECT_EQ(file.readVersion(), AxFVersion(1, 0, 0));
        EXPECT_EQ(file.getCompressionLevel(), 1);
        ASSERT_NE(file.getRootNode()->createChild("x", AxFRegularNode::getTypeName(), false), nullptr);
    }
    EXPECT_EQ(rootInt(path, "axf.version.major"), 1);
    EXPECT_EQ(rootInt(path, "axf.version.minor"), 0);
    EXPECT_EQ(rootInt(path, "axf.version.revision"), 0);
    {
        AxFFile file(wide(path), false, true, false);
        ASSERT_TRUE(file.isOpen());
        EXPECT_FALSE(file.isEmpty());
        // The level belongs to the opening and not to the file: the writable one started at 1,
        // this read-only one reports 0.
        EXPECT_EQ(file.getCompressionLevel(), 0);
    }
    {
        AxFFile file(wide(path), true, false, false);  // overwrite empties it
        ASSERT_TRUE(file.isOpen());
        EXPECT_TRUE(file.isEmpty());
        EXPECT_EQ(file.readVersion(), AxFVersion(1, 0, 0));
    }
    {
        LogCapture log;
        // A folder stands in for a path that exists but cannot be opened as a file.
        AxFFile file(wide(folder.path()), false, false, false);
        EXPECT_FALSE(file.isOpen());
        EXPECT_TRUE(log.has(L"error", L"AxF file \"" + wide(folder.path()) + L"\": File could not be opened"))
            << log.dump();
        // A FIFO without a writer is no AxF file, and is refused at once, however it is opened.
        const auto fifo = folder / "pipe.axf";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO normally blocks until the other end is opened, so each combination of
        // flags is run under a helper that checks for waiting.
        for (const auto& [overwrite, readOnly] : {std::pair{false, true}, {false, false}, {true, false}}) {
            EXPECT_TRUE(ov::test::returnsWithoutWaiting(fifo.string(), [&] {
                AxFFile pipe(wide(fifo), overwrite, readOnly, false);
                EXPECT_FALSE(pipe.isOpen()) << overwrite << readOnly;
            }));
        }
    }
    // The file objects above have all left their scopes, so a remaining HDF5 file would come from
    // one of the failed openings.
    EXPECT_EQ(openHdf5Files(), 0);
    const auto special = folder / "x$(y).axf";
    AxFFile file(wide(special), false, false, false);
    // The dollar sign is escaped in the node name while the parentheses stay.
    EXPECT_EQ(file.getRootNode()->getName(), "root (x<U+0024>(y))");
}

TEST(AxFFileTest, CompressionLevel) {
    ov::test::TempFolder folder;
    AxFFile file(wide(folder / "c.axf"), false, false, false);
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(file.setCompressionLevel(6));
    EXPECT_EQ(file.getCompressionLevel(), 6);
    // The creation list follows the level: two filters at level 6, none at level 0.
    EXPECT_EQ(H5Pget_nfilters(file.getDatasetCreationList()), 2);
    {
        LogCapture log;
        EXPECT_FALSE(file.setCompressionLevel(12));
        EXPECT_TRUE(log.has(L"warning", L"Compression level must be <= 9."));
    }
    // A refused level leaves the previous one in force.
    EXPECT_EQ(file.getCompressionLevel(), 6);
    EXPECT_TRUE(file.setCompressionLevel(0));
    EXPECT_EQ(file.getCompressionLevel(), 0);
    EXPECT_EQ(H5Pget_nfilters(file.getDatasetCreationList()), 0);
}

TEST(AxFFileTest, TwoReadersAndAWaitingWriter) {
    ov::test::TempFolder folder;
    const auto path = wide(folder / "shared.axf");
    { AxFFile create(path, false, false, false); }
    // The readers are held by pointer so that each can be closed at a chosen moment while the
    // writer waits.
    auto first = std::make_unique<AxFFile>(path, false, true, false);
    auto second = std::make_unique<AxFFile>(path, false, true, false);
    ASSERT_TRUE(first->isOpen());
    ASSERT_TRUE(second->isOpen());
    EXPECT_EQ(AxFOpenFileRegistry::instance().counts(path), std::make_pair(2, 0));

    std::atomic<bool> opened{false};
    // The writer needs its own thread, because a conflicting opening in the thread that holds the
    // file is refused instead of waiting.
    auto writer = std::async(std::launch::async, [&] {
        AxFFile file(path, false, false, false);
        opened = true;
        return file.isOpen();
    });
    // A timeout is the expected result here: the writer must still be blocked after 200 ms.
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The writer may not have got as far as the registry yet on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (AxFOpenFileRegistry::instance().counts(path).second == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A waiting writer is already counted, so the pair is two readers and one writer before the
    // writer has the file.
    EXPECT_EQ(AxFOpenFileRegistry::instance().counts(path), std::make_pair(2, 1));
    first.reset();
    // Closing one of two readers is not enough to let the writer in.
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(opened);
    second.reset();
    // The long limit only matters on failure; the wait ends as soon as the writer has finished.
    ASSERT_EQ(writer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(writer.get());
    EXPECT_EQ(AxFOpenFileRegistry::instance().counts(path), std::make_pair(0, 0));
}

TEST(AxFFileTest, AConflictingReopeningInTheHoldingThreadIsRefused) {
    ov::test::TempFolder folder;
    const auto path = wide(folder / "own.axf");
    AxFFile writable(path, false, false, false);
    ASSERT_TRUE(writable.isOpen());
    {
        LogCapture log;
        AxFFile again(path, false, true, false);
        EXPECT_FALSE(again.isOpen());
        // The condition is negated as a whole, so it requires at least one logged line and an
        // error as the last of them.
        EXPECT_FALSE(log.lines().empty() || log.lines().back().severity != L"error") << log.dump();
    }
    // A relative spelling of the same file is the same key.
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    // The relative name is resolved during the opening, so the working directory, which the whole
    // process shares, can be restored right after it.
    AxFFile relative(L"own.axf", false, true, false);
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(relative.isOpen());
    // Only the first opening is counted; the two refused ones left nothing behind.
    EXPECT_EQ(AxFOpenFileRegistry::instance().counts(path), std::make_pair(0, 1));
    EXPECT_EQ(canonicalFilePath(L"/a/b.axf"), L"/a/b.axf");
}

TEST(AxFFileTest, ReadOnlyOpeningsShareInOneThread) {
    ov::test::TempFolder folder;
    const auto path = wide(folder / "ro.axf");
    { AxFFile create(path, false, false, false); }
    // The fourth argument differs between the two, and they share the file all the same.
    AxFFile a(path, false, true, false), b(path, false, true, true);
    EXPECT_TRUE(a.isOpen());
    EXPECT_TRUE(b.isOpen());
    LogCapture log;
    // Waiting here could never end, as the readers would have to be closed by the very thread that
    // waits.
    AxFFile writable(path, false, false, false);
    EXPECT_FALSE(writable.isOpen()) << "this thread holds it read-only";
}

// A regular node placed under the materials name is not taken for the collection: the find method
// returns null and the count is 0. Asking for the collection with true puts one of the right type
// in its place, and the find method then returns that node.
TEST(AxFFileTest, RootGroupsOfAnotherTypeAreReplaced) {
    ov::test::TempFolder folder;
    AxFFile file(wide(folder / "r.axf"), false, false, false);
    auto* root = file.getRootNode();
    ASSERT_NE(root->createChild("com.orvane.Materials", AxFRegularNode::getTypeName(), false), nullptr);
    EXPECT_EQ(file.findMaterialsNode(), nullptr);
    EXPECT_EQ(file.getMaterialCount(), 0u);
    auto* materials = file.getMaterialsNode(true);
    ASSERT_NE(materials, nullptr);
    EXPECT_EQ(materials->typeName(), "com.orvane.Collection<com.orvane.Material>");
    EXPECT_EQ(file.findMaterialsNode(), materials);
    EXPECT_EQ(file.getResourcesNode(true)->typeName(), "com.orvane.ResourceCollection");
    EXPECT_EQ(file.getColorSpecsNode(true)->typeName(), "com.orvane.Collection<com.orvane.ColorSpec>");
    EXPECT_EQ(file.getDeviceSpecsNode(true)->typeName(), "com.orvane.Collection<com.orvane.DeviceSpec>");
    ASSERT_NE(materials->createChild("m", AxFMaterialNode::getTypeName(), false), nullptr);
    EXPECT_NE(file.getMaterial("m"), nullptr);
    EXPECT_EQ(file.getMaterialByIndex(0, true), file.getMaterial("m"));
    EXPECT_EQ(file.getMaterialCount(), 1u);
    // A path without a leading slash is looked up from the root, while getNodePath returns it with
    // the slash.
    EXPECT_EQ(file.getNodeByPath("com.orvane.Materials/m"), file.getMaterial("m"));
    EXPECT_EQ(file.getNodePath(file.getMaterial("m")), "/com.orvane.Materials/m");
}

TEST(AxFFileTest, ColourSpecCache) {
    ov::test::TempFolder folder;
    // Both entries are declared outside the file's scope because they must outlive it for the last
    // check.
    auto first = boost::make_shared<AxFColorSpecCacheEntry>();
    auto second = boost::make_shared<AxFColorSpecCacheEntry>();
    {
        AxFFile file(wide(folder / "cs.axf"), false, false, false);
        auto* node = file.getColorSpecsNode(true)->createChild("s", AxFColorSpecNode::getTypeName(), false);
        // Caching ties the entry to a path in this file, and from then on the entry can find its
        // node when given the file.
        file.cacheColorSpec(node->getPath(), first);
        EXPECT_EQ(first->getReferencedPath(), "/com.orvane.ColorSpecs/s");
        EXPECT_EQ(first->getNode(&file), node);
        EXPECT_EQ(first->getNode(nullptr), nullptr);
        // A path holds one entry, so caching the second under the same path drops the first.
        file.cacheColorSpec(node->getPath(), second);
        EXPECT_EQ(first->getReferencedPath(), "") << "the replaced spec forgets the file";
        EXPECT_EQ(file.findCachedColorSpec(node->getPath()), second);
        file.uncacheColorSpec(node->getPath());
        EXPECT_EQ(file.findCachedColorSpec(node->getPath()), nullptr);
        EXPECT_EQ(second->getReferencedPath(), "");
        // No node was created at this path; the entry is put back only so that closing the file
        // has something to clear.
        file.cacheColorSpec("/p", second);
    }
    EXPECT_EQ(second->getReferencedPath(), "") << "closing the file clears the cached specs";
}

}  // namespace
}  // namespace axf
