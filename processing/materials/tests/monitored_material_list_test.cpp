// The monitored material list: reports of the data monitor and notifications of the
// application, each delivered as a queued slot call on a Qt event loop.
#include "processing/materials/monitored_material_list.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/materials/data_monitor.h"
#include "processing/materials/reload_controller.h"

namespace {

using namespace Libraries::Materials::Descriptor;
using namespace Libraries::Materials::MaterialLists;
using Libraries::Monitoring::FileSystemMonitoringReport;
using Libraries::Monitoring::FileSystemMonitoringReportPtr;

// The application object exists from before the first test until after the last, because queued
// slot calls need one. QCoreApplication refers to argc and argv for its whole life instead of
// copying them, so both are members here.
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app = std::make_unique<QCoreApplication>(argc, argv); }
    void TearDown() override { app.reset(); }

private:
    int argc = 1;
    char program[16] = "monitored-list";
    char* argv[2] = {program, nullptr};
    std::unique_ptr<QCoreApplication> app;
};

// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the object and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// The name repeats the full path, so a test can tell a changed path from a changed name: after a
// folder rename the origin says /N/x.axf while the name still begins with /M/.
MaterialDescriptorPtr material(const std::wstring& path, const std::string& node = "m") {
    auto d = std::make_shared<SingleMaterialDescriptor>();
    d->name = path;
    d->nodeName = node;
    d->origin = std::make_shared<AxFFileMaterialOrigin>(path, node);
    return d;
}

MaterialDescriptorPtr catalogue(const std::wstring& path) {
    auto d = std::make_shared<MaterialCatalogDescriptor>();
    d->name = L"cat";
    d->origin = std::make_shared<AxFCatalogFileOrigin>(path);
    return d;
}

MaterialDescriptorListPtr listOf(std::initializer_list<MaterialDescriptorPtr> items) {
    return std::make_shared<std::vector<MaterialDescriptorPtr>>(items);
}

// Sorting keeps the expectations independent of the order of the entries. Capitals come before
// small letters, which puts /M/S/y.axf ahead of /M/new.axf. An origin that is no FileOrigin makes
// the reference cast throw std::bad_cast.
std::vector<std::wstring> paths(const MaterialList& list) {
    std::vector<std::wstring> out;
    for (const auto& entry : *list.entries) out.push_back(dynamic_cast<const FileOrigin&>(*entry->descriptor->origin).path);
    std::sort(out.begin(), out.end());
    return out;
}

class MonitoredMaterialListTest : public ::testing::Test {
protected:
    // The lambdas run inside the emitting call, so the vectors are filled by the time deliver
    // returns. One element stands for one signal, which lets the tests count announcements
    // separately from the materials in them.
    void SetUp() override {
        QObject::connect(&list, &MonitoredMaterialList::materialsRemoved,
                         [this](MaterialDescriptorListPtr removed) { removedLists.push_back(removed); });
        QObject::connect(&list, &MonitoredMaterialList::materialsRenamed,
                         [this](MaterialDescriptorListPtr previous, MaterialDescriptorListPtr renamed) {
                             renames.emplace_back(previous, renamed);
                         });
    }

    // Owners are plain addresses. The report names &other every time and &list unless ours is
    // false, so the list has to find itself among several owners. In these tests kind 3 takes
    // entries out, kind 2 moves them to newPath and kind 1 reloads the entry of a file.
    FileSystemMonitoringReportPtr report(const std::wstring& path, int kind, const std::wstring& newPath = L"",
                                         bool ours = true) {
        auto r = std::make_shared<FileSystemMonitoringReport>(path, kind);
        r->newPath = newPath;
        if (ours) r->owners.insert(&list);
        r->owners.insert(&other);
        return r;
    }

    // Queued, as the monitor's thread hands reports over, then delivered.
    void deliver(const FileSystemMonitoringReportPtr& r) {
        // The slot is looked up at run time by its name and the spelled-out argument types, so a
        // mismatch still compiles but makes invokeMethod return false. The fatal assertion leaves
        // only this helper; the calling test goes on.
        ASSERT_TRUE(QMetaObject::invokeMethod(&list, "onFileOrDirectoryChangedUI", Qt::QueuedConnection,
                                              Q_ARG(Libraries::Monitoring::FileSystemMonitoringReportPtr, r)));
        // Runs the queued call on this thread, so the slot has finished when the helper returns
        // and no event loop has to be started.
        QCoreApplication::sendPostedEvents();
    }

    MonitoredMaterialList list;
    int other = 0;
    std::vector<MaterialDescriptorListPtr> removedLists;
    std::vector<std::pair<MaterialDescriptorListPtr, MaterialDescriptorListPtr>> renames;
};

TEST_F(MonitoredMaterialListTest, ReportsForOtherOwnersChangeNothing) {
    // With true as the second argument the list is emptied first; with false, used further down,
    // the materials are added to those already there.
    list.setMaterials(listOf({material(L"/M/x.axf")}), true, false);
    deliver(report(L"/M/x.axf", 3, L"", false));
    EXPECT_EQ(list.getMaterials().entries->size(), 1u);
    EXPECT_TRUE(removedLists.empty());
}

TEST_F(MonitoredMaterialListTest, RemovedFolderTakesEveryEntryBelowIt) {
    list.setMaterials(listOf({material(L"/M/x.axf"), material(L"/M/S/y.axf"), material(L"/N/z.axf")}), true, false);
    // One report for a folder reaches entries at any depth: /M takes /M/x.axf and /M/S/y.axf but
    // leaves /N/z.axf. Both removed materials go out in a single signal.
    deliver(report(L"/M", 3));
    EXPECT_EQ(paths(list.getMaterials()), std::vector<std::wstring>{L"/N/z.axf"});
    ASSERT_EQ(removedLists.size(), 1u);
    EXPECT_EQ(removedLists[0]->size(), 2u);

    // A removal report that matches no entry stays silent, unlike onMaterialsDeletedUI, which
    // announces an empty list as well.
    deliver(report(L"/Q/none.axf", 3));
    EXPECT_EQ(removedLists.size(), 1u) << "a file no entry comes from";
}

TEST_F(MonitoredMaterialListTest, RenamedFileAndRenamedFolder) {
    list.setMaterials(listOf({catalogue(L"/M/cat.axf"), material(L"/M/x.axf"), material(L"/M/S/y.axf")}), true, false);
    // A catalogue follows its file in name too: moving it to /M/new.axf turns the name cat into
    // new.
    deliver(report(L"/M/cat.axf", 2, L"/M/new.axf"));
    ASSERT_EQ(renames.size(), 1u);
    ASSERT_EQ(renames[0].second->size(), 1u);
    const MaterialDescriptorPtr& renamed = renames[0].second->front();
    EXPECT_EQ(renamed->name, L"new");
    EXPECT_TRUE(renamed->hasFilePath("/M/new.axf"));
    EXPECT_EQ(paths(list.getMaterials()), (std::vector<std::wstring>{L"/M/S/y.axf", L"/M/new.axf", L"/M/x.axf"}));

    // This builds on the first rename: the catalogue now counts as /M/new.axf and becomes
    // /N/new.axf. The part below the folder is kept, so /M/S/y.axf becomes /N/S/y.axf, and all
    // three go out in one signal.
    deliver(report(L"/M", 2, L"/N"));
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames[1].first->size(), 3u);
    EXPECT_EQ(paths(list.getMaterials()), (std::vector<std::wstring>{L"/N/S/y.axf", L"/N/new.axf", L"/N/x.axf"}));
    for (const auto& entry : *list.getMaterials().entries) {
        if (entry->descriptor->kind == 0) {
            EXPECT_EQ(entry->descriptor->name.substr(0, 3), L"/M/") << "materials keep their name";
        }
    }
}

// A file can be listed through a combined entry and a single material with the same node name, and
// a rename has to reach both. The entry for node Y of the same file must stay as it is, hence two
// results from three entries.
TEST_F(MonitoredMaterialListTest, RenamedDefaultMaterialRenamesTheCombinedEntry) {
    auto combined = std::make_shared<MultiLayeredMaterialDescriptor>();
    combined->name = L"Z";
    combined->origin = std::make_shared<AxFMultiLayeredFileOrigin>(L"/M/c.axf", "Z");
    list.setMaterials(listOf({combined, material(L"/M/C.AXF", "Z"), material(L"/M/c.axf", "Y")}), true, false);

    ASSERT_TRUE(QMetaObject::invokeMethod(&list, "onMaterialRenamedUI", Qt::QueuedConnection,
                                          Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorPtr, material(L"/M/c.axf", "Z")),
                                          Q_ARG(std::wstring, L"Zed"), Q_ARG(axf::AxFNodeName, "Zed")));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(renames.size(), 1u);
    ASSERT_EQ(renames[0].second->size(), 2u) << "the material (path case ignored) and its combined entry";
    for (const MaterialDescriptorPtr& d : *renames[0].second) {
        EXPECT_EQ(d->name, L"Zed");
        EXPECT_TRUE(d->hasOriginKind(1) || d->hasOriginKind(2));
    }
    // File paths compare without regard to letter case, node names with it: /m/c.axf matches
    // /M/c.axf, but z does not match Z.
    EXPECT_TRUE(MonitoredMaterialList::isSameMaterial(combined, material(L"/m/c.axf", "Z")));
    EXPECT_FALSE(MonitoredMaterialList::isSameMaterial(combined, material(L"/M/c.axf", "z")));
}

TEST_F(MonitoredMaterialListTest, DeletedMaterialsAlwaysAnnounced) {
    list.setMaterials(listOf({material(L"/M/x.axf")}), true, false);
    // No entry comes from this file, yet the signal is sent with an empty list, so a receiver must
    // cope with zero materials.
    ASSERT_TRUE(QMetaObject::invokeMethod(&list, "onMaterialsDeletedUI", Qt::QueuedConnection,
                                          Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr,
                                                listOf({material(L"/Q/none.axf")}))));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(removedLists.size(), 1u);
    EXPECT_TRUE(removedLists[0]->empty());

    ASSERT_TRUE(QMetaObject::invokeMethod(&list, "onMaterialsDeletedUI", Qt::QueuedConnection,
                                          Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr,
                                                listOf({material(L"/m/X.axf")}))));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(removedLists.size(), 2u);
    EXPECT_EQ(removedLists[1]->size(), 1u);
    EXPECT_TRUE(list.getMaterials().entries->empty());
}

TEST_F(MonitoredMaterialListTest, ReloadedMaterialsReplaceTheirEntries) {
    auto old = material(L"/M/x.axf");
    list.setMaterials(listOf({old, material(L"/M/y.axf")}), true, false);
    std::vector<MaterialDescriptorListPtr> reloaded;
    QObject::connect(&list, &MonitoredMaterialList::materialsReloaded,
                     [&](MaterialDescriptorListPtr l) { reloaded.push_back(l); });
    // Same path and node as the old descriptor, but another object. The checks below compare
    // pointers because the paths could not tell the two apart, and the size of 2 shows a
    // replacement, not an addition.
    auto fresh = material(L"/M/x.axf");
    fresh->name = L"fresh";
    ASSERT_TRUE(QMetaObject::invokeMethod(&list, "onMaterialsReloadedUI", Qt::QueuedConnection,
                                          Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, listOf({old})),
                                          Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, listOf({fresh}))));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(reloaded.size(), 1u);
    const auto& entries = *list.getMaterials().entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e->descriptor == fresh; }));
    EXPECT_FALSE(std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e->descriptor == old; }));
}

// A modified file reloads its entry (catalogues not allowed); a modified folder reloads nothing.
// The worker runs reloads in the order they come, so a reload for the folder would come first.
TEST_F(MonitoredMaterialListTest, ModifiedFileIsReloadedThroughTheWorker) {
    ov::test::TempFolder folder;
    std::filesystem::create_directories(folder / "a");
    std::filesystem::create_directories(folder / "b");
    std::vector<MaterialDescriptorPtr> listed;
    for (const char* name : {"a/x.axf", "b/y.axf"}) {
        {
            // The inner block destroys the file object before the handler opens the same path.
            axf::AxFFile file(axf::test::wide(folder / name), true, false, false);
            auto* m = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
            m->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>()->setVersion({1, 2, 0}, false, false);
        }
        Libraries::Materials::Files::AxFMaterialHandler handler((folder / name).string(), true, true);
        listed.push_back(handler.makeMaterialDescriptorByName("m"));
        ASSERT_TRUE(listed.back());
    }
    Libraries::Materials::Control::ReloadWorker worker;
    list.setReloadWorker(&worker);
    list.setMaterials(listOf({listed[0], listed[1]}), true, false);

    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<MaterialDescriptorListPtr> reloadedFor;
    // The lock guards a vector that the worker's signal fills while the test reads it. The context
    // tells whose reload it was, and results for anyone but this list are ignored.
    worker.reloadResults.connect([&](const void* context, MaterialDescriptorListPtr previous, MaterialDescriptorListPtr) {
        std::lock_guard lock(mutex);
        if (context == &list) reloadedFor.push_back(previous);
        arrived.notify_all();
    });
    // The order matters: with the folder first, a reload started for it would put listed[0] at the
    // front of reloadedFor. Finding listed[1] there rules that out without a fixed wait for
    // something that must not happen.
    deliver(report(ov::from_utf8((folder / "a").string()), 1));
    deliver(report(ov::from_utf8((folder / "b/y.axf").string()), 1));

    std::unique_lock lock(mutex);
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return !reloadedFor.empty(); }));
    ASSERT_EQ(reloadedFor[0]->size(), 1u);
    EXPECT_EQ(reloadedFor[0]->front(), listed[1]) << "the folder's report started no reload";
}

// The folders of the entries reach the data monitor: additions add theirs, a cleared list's
// record becomes exactly the new entries' folders. Each probe writes a file and waits, bounded,
// for the monitor's report to this list; a probe is repeated because a request takes effect in
// the monitor's next pass.
TEST_F(MonitoredMaterialListTest, WatchedFoldersFollowTheEntries) {
    ov::test::TempFolder a;
    ov::test::TempFolder b;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::wstring> reported;
    // The monitor is a shared instance that outlives this test, so the connection has to end with
    // the test. Declared after the mutex and the vector, it is disconnected before they are
    // destroyed.
    boost::signals2::scoped_connection connection =
        Libraries::Monitoring::DataMonitor::getInstance()->fileOrDirectoryChanged.connect([&](FileSystemMonitoringReportPtr r) {
            std::lock_guard lock(mutex);
            if (r->owners.count(&list) != 0) reported.push_back(r->path);
            arrived.notify_all();
        });
    const auto wide = [](const std::filesystem::path& p) { return ov::from_utf8(p.string()); };
    // Callers hold the mutex, since the monitor's callback fills reported. rfind with start 0 can
    // match only at the beginning, which makes this a prefix test.
    const auto seen = [&](const ov::test::TempFolder& folder) {
        const std::wstring prefix = wide(folder.path());
        return std::any_of(reported.begin(), reported.end(), [&](const std::wstring& p) { return p.rfind(prefix, 0) == 0; });
    };
    int probe = 0;
    // The counter gives each attempt a new file name and so a fresh creation to report. Ten
    // attempts of 2 s limit the wait to about 20 s.
    const auto probeUntilSeen = [&](const ov::test::TempFolder& folder) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            folder.write("probe" + std::to_string(probe++), "x");
            std::unique_lock lock(mutex);
            if (arrived.wait_for(lock, std::chrono::seconds(2), [&] { return seen(folder); })) return true;
        }
        return false;
    };
    // Without this, reports left from an earlier step would satisfy the next probe at once.
    const auto forget = [&] {
        std::lock_guard lock(mutex);
        reported.clear();
    };

    list.setMaterials(listOf({material(wide(a / "x.axf"))}), true, false);
    ASSERT_TRUE(probeUntilSeen(a));
    list.setMaterials(listOf({material(wide(b / "y.axf"))}), false, false);
    ASSERT_TRUE(probeUntilSeen(b));
    forget();
    ASSERT_TRUE(probeUntilSeen(a)) << "an addition keeps the folders watched before";

    list.setMaterials(listOf({material(wide(b / "z.axf"))}), true, false);
    forget();
    ASSERT_TRUE(probeUntilSeen(b));
    forget();
    // The write into a precedes the probe of b, so a report about a has had its chance by the time
    // b's arrives. Only then does its absence mean anything.
    a.write("late", "x");
    ASSERT_TRUE(probeUntilSeen(b));
    std::lock_guard lock(mutex);
    EXPECT_FALSE(seen(a)) << "a cleared list watches only its new entries' folders";
}

}  // namespace
