// The reload and navigation controllers on real AxF files: what they publish, in which order, in
// which batches, and how interruptions, waiting in the queue and shutting down change that.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "processing/materials/axf_material_handler.h"
#include "processing/materials/material_descriptor.h"
#include "processing/materials/material_origin.h"
#include "processing/materials/navigation_controller.h"
#include "processing/materials/reload_controller.h"
#include "processing/utils/exceptions.h"

namespace Libraries::Materials::Control {
namespace {

using namespace Descriptor;
using Files::AxFMaterialHandler;
using Clock = std::chrono::steady_clock;

// Materials in creation order, each with one representation.
void writeMaterials(const std::filesystem::path& path, const std::vector<std::string>& names) {
    // Several tests call this again on a path that already exists, to change a file under its
    // descriptors. Removing the old file first makes the new list replace the old one; a path that
    // does not exist yet is no error for this call.
    std::filesystem::remove(path);
    axf::AxFFile file(axf::test::wide(path), true, false, false);
    // A failed ASSERT here leaves only this helper, not the test that called it, so the test goes
    // on and fails later on its own checks.
    ASSERT_TRUE(file.isOpen());
    auto* materials = file.getMaterialsNode(true);
    for (const std::string& name : names) {
        auto* material = materials->createChild<axf::AxFMaterialNode>(name, false);
        material->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>()->setVersion({1, 2, 0}, false, false);
    }
}

// "Z" combines the layer "B"; the file names "Z" as its default material.
void writeCombinedFile(const std::filesystem::path& path) {
    std::filesystem::remove(path);
    axf::AxFFile file(axf::test::wide(path), true, false, false);
    auto* materials = file.getMaterialsNode(true);
    auto* layered = materials->createChild<axf::AxFMaterialNode>("Z", false)->getRepresentationsNode(true)->appendChild<axf::AxFLayeredNode>();
    layered->setVersion({1, 8, 0}, false, false);
    materials->writeStringDataset("DefaultItemName", std::string("Z"));
    auto* layer = materials->createChild<axf::AxFMaterialNode>("B", false)->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>();
    layer->setVersion({1, 2, 0}, false, false);
    // The link stores the path of the layer's representation, so "B" has to exist before this
    // point, although "Z" was created first.
    layered->createChild<axf::AxFRepresentationEnumerationNode>("com.orvane.Operands", true)
        ->createChild<axf::AxFRepresentationLookupNode>(axf::indexToName(0), false)
        ->writeLink("LookupDestination", layer->getPath());
}

// The handler ends with the call while the descriptor lives on. Tests rely on that: they make
// descriptors, rewrite or delete the file, and then hand the old descriptors to a worker.
MaterialDescriptorPtr materialDescriptor(const std::filesystem::path& path, const std::string& name) {
    AxFMaterialHandler handler(path, true, true);
    return handler.makeMaterialDescriptorByName(name);
}

MaterialDescriptorPtr catalogDescriptor(const std::filesystem::path& path) {
    AxFMaterialHandler handler(path, true, true);
    return handler.makeCatalogDescriptor();
}

// Gives "-" for a null descriptor and for an origin that is missing or of another class, so a gap
// shows up as text in a compared list instead of crashing the test.
std::string nodeNameOf(const MaterialDescriptorPtr& d) {
    const auto origin = d ? std::dynamic_pointer_cast<AxFFileMaterialOrigin>(d->origin) : nullptr;
    return origin ? origin->nodeName : std::string("-");
}

// A descriptor of a kind that no class of the browser has.
class StrangeDescriptor final : public MaterialDescriptor {
public:
    explicit StrangeDescriptor(std::int32_t kind) : MaterialDescriptor(kind) {}
    // Carries over the kind alone; an origin or sync parameters set on this object would not reach
    // the copy.
    std::shared_ptr<Monitoring::Descriptor::MonitorableDescriptor> clone() const override {
        return std::make_shared<StrangeDescriptor>(kind);
    }
};

// Everything a worker publishes, as text lines, in order: "S0", "S1 i/n", "S3", "R k" (a batch of
// k), "E code". The events come from the control thread.
class Recorder {
public:
    void add(std::string line) {
        std::lock_guard lock(mutex);
        // The line is stored before the notification, and both happen under the mutex, so a woken
        // waiter finds the line already counted.
        lines.push_back(std::move(line));
        condition.notify_all();
    }

    // Waits (at most 20 s) until `count` lines equal `line`.
    bool waitFor(const std::string& line, std::size_t count = 1) {
        // Counts over the whole life of the recorder, since lines are never cleared. A test that
        // runs its worker a second time must therefore wait for two "S3" lines, not one.
        std::unique_lock lock(mutex);
        // The condition is tested before the first sleep, so a line that arrived before this call
        // counts too. Running out of time returns false rather than failing here; the callers
        // check it.
        return condition.wait_for(lock, std::chrono::seconds(20), [&] {
            return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line)) >= count;
        });
    }

    // Returns a copy made under the mutex, because the control thread may still be adding lines
    // while the test compares them.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<std::string> lines;
};

// The lines without the batches, whose split depends on the machine's speed when a pass takes
// longer than half a second.
std::vector<std::string> statusesOnly(const std::vector<std::string>& lines) {
    std::vector<std::string> statuses;
    for (const std::string& line : lines) {
        // Drops "R 5" as well as the bare "R" and keeps the "S" and "E" lines in their order.
        // Looking at the first character needs lines that are not empty, which the receivers here
        // provide.
        if (line[0] != 'R') statuses.push_back(line);
    }
    return statuses;
}

// Serves both status types, which share the fields state, index and count. State 1 with index 2 of
// 5 gives "S1 2/5"; another state, such as 3, gives "S3" without the numbers.
template <class Status>
std::string statusLine(const Status& s) {
    return s.state == 1 ? "S1 " + std::to_string(s.index) + "/" + std::to_string(s.count) : "S" + std::to_string(s.state);
}

// Runs a reload worker and keeps what its signals deliver. The slots fill the plain vectors on the
// control thread without a lock; the tests read them after waiting for "S3", and the recorder's
// mutex makes the earlier writes visible to them.
class ReloadTest : public ::testing::Test {
protected:
    ReloadTest() {
        worker.reloadStatus.connect([this](ReloadStatusPtr s) {
            // The hook runs before the line is recorded, the other way round from the navigation
            // fixture. A test that blocks in the hook thus also holds back the line, and cannot
            // wait for that line to learn that the hook was reached.
            if (onStatus) onStatus(*s);
            recorder.add(statusLine(*s));
            if (s->state == 1) paths.push_back(s->path);
        });
        worker.reloadResults.connect([this](const void* context, MaterialDescriptorListPtr old, MaterialDescriptorListPtr fresh) {
            contexts.push_back(context);
            olds.push_back(old);
            batches.push_back(fresh);
            // Recorded after the vectors are filled, so whoever sees the "R" line also finds its
            // batch in them.
            recorder.add("R " + std::to_string(fresh->size()));
        });
    }

    // `runs` is the total number of finished reloads since the fixture was built, this one
    // included, and the returned lines cover those earlier reloads too.
    std::vector<std::string> reload(std::vector<MaterialDescriptorPtr> list, bool allowCatalog, std::size_t runs = 1) {
        worker.reload(&context, std::make_shared<std::vector<MaterialDescriptorPtr>>(std::move(list)), allowCatalog);
        EXPECT_TRUE(recorder.waitFor("S3", runs));
        return recorder.snapshot();
    }

    ov::test::TempFolder folder;
    std::filesystem::path file = folder / "three.axf";
    int context = 0;
    Recorder recorder;
    std::function<void(const ReloadStatus&)> onStatus;
    std::vector<std::wstring> paths;
    std::vector<const void*> contexts;
    std::vector<MaterialDescriptorListPtr> olds;
    std::vector<MaterialDescriptorListPtr> batches;
    ReloadWorker worker;  // last: its thread stops before the members above go
};

TEST_F(ReloadTest, EmptyListGivesBeginAndEndOnly) {
    // With nothing loaded there is no batch at all, not an empty one: no "R 0" appears between
    // begin and end.
    EXPECT_EQ(reload({}, false), (std::vector<std::string>{"S0", "S3"}));
}

TEST_F(ReloadTest, OneBatchWithEveryPositionKindsWithoutRuleStayEmpty) {
    writeMaterials(file, {"A", "B", "C"});
    // Places 1, 3 and 4 hold two kinds without a reload rule and a null. Each still gets its own
    // "S1" line and its own place in the result, so old and fresh lists stay aligned by index.
    const std::vector<MaterialDescriptorPtr> list{materialDescriptor(file, "A"), std::make_shared<StrangeDescriptor>(1),
                                                  materialDescriptor(file, "C"), std::make_shared<StrangeDescriptor>(6),
                                                  nullptr};
    list[0]->syncParameters = std::make_shared<MaterialSyncParameters>(MaterialSyncParameters{L"sync", 7});
    const auto start = Clock::now();
    const std::vector<std::string> lines = reload(list, false);
    const std::vector<std::string> expected{"S0", "S1 0/5", "S1 1/5", "S1 2/5", "S1 3/5", "S1 4/5", "R 5", "S3"};
    EXPECT_EQ(statusesOnly(lines), statusesOnly(expected));
    // Results are split by elapsed time, with half a second as the limit. A pass that took under
    // 400 ms cannot have been split, so only then is the exact place and size of the batch
    // checked; the order of the statuses is checked at any speed.
    if (Clock::now() - start < std::chrono::milliseconds(400)) {
        EXPECT_EQ(lines, expected);
    }
    EXPECT_EQ(paths[0], axf::test::wide(file));
    EXPECT_EQ(paths[1], L"");  // no origin at all

    // Joining the batches in order gives back the full lists whether or not the pass was split, so
    // the checks below do not depend on speed.
    std::vector<MaterialDescriptorPtr> fresh;
    std::vector<MaterialDescriptorPtr> old;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        EXPECT_EQ(contexts[b], &context);
        fresh.insert(fresh.end(), batches[b]->begin(), batches[b]->end());
        old.insert(old.end(), olds[b]->begin(), olds[b]->end());
    }
    // Compares pointers: the receiver gets the very descriptors that were passed in, the null
    // included, in the same order.
    EXPECT_EQ(old, list);
    ASSERT_EQ(fresh.size(), 5u);
    EXPECT_EQ(nodeNameOf(fresh[0]), "A");
    // A different object for the same material, so reloading makes a new descriptor instead of
    // handing back the old one.
    EXPECT_NE(fresh[0], list[0]);
    EXPECT_FALSE(fresh[1]);
    EXPECT_EQ(nodeNameOf(fresh[2]), "C");
    EXPECT_FALSE(fresh[3]);
    EXPECT_FALSE(fresh[4]);
    // The fresh descriptor gets its own copy of the sync parameters.
    ASSERT_TRUE(fresh[0]->syncParameters);
    EXPECT_NE(fresh[0]->syncParameters, list[0]->syncParameters);
    EXPECT_EQ(fresh[0]->syncParameters->text, L"sync");
    EXPECT_EQ(fresh[0]->syncParameters->value, 7);
    EXPECT_FALSE(fresh[2]->syncParameters);
}

TEST_F(ReloadTest, FilesThatChangedUnderTheirDescriptors) {
    const std::filesystem::path single = folder / "single.axf";
    const std::filesystem::path catalog = folder / "catalog.axf";
    const std::filesystem::path emptied = folder / "emptied.axf";
    const std::filesystem::path deleted = folder / "deleted.axf";
    writeMaterials(single, {"B"});
    writeMaterials(catalog, {"X", "Y"});
    writeMaterials(emptied, {"P", "Q"});
    writeMaterials(deleted, {"D"});
    const std::vector<MaterialDescriptorPtr> list{materialDescriptor(single, "B"), materialDescriptor(single, "B"),
                                                  catalogDescriptor(catalog), catalogDescriptor(emptied),
                                                  materialDescriptor(deleted, "D")};
    // Kind 2 is a catalogue. The check makes sure the case starts from one, because the file is
    // cut down to a single material below.
    ASSERT_EQ(list[2]->kind, 2);
    // From here on the descriptors describe files that have changed: one material became three,
    // two became one, two became none, and the last file is gone.
    writeMaterials(single, {"A", "B", "C"});
    writeMaterials(catalog, {"Y"});
    writeMaterials(emptied, {});
    std::filesystem::remove(deleted);

    struct Row {
        bool allowCatalog;
        std::vector<int> kinds;  // -1: no fresh descriptor
    };
    // Without catalogues, "B" is found again by name among three materials (kind 0). With them,
    // the same descriptor comes back as the catalogue of its grown file (kind 2). The catalogue
    // that shrank to "Y" becomes that material in both rows, and the emptied and deleted files
    // give nothing.
    for (const Row& row : {Row{false, {0, 0, 0, -1, -1}}, Row{true, {2, 2, 0, -1, -1}}}) {
        SCOPED_TRACE(row.allowCatalog);
        batches.clear();
        // The recorder keeps the first row's lines, so the second row waits for the second "S3".
        // The batches, in contrast, are cleared for each row.
        reload(list, row.allowCatalog, row.allowCatalog ? 2 : 1);
        std::vector<MaterialDescriptorPtr> fresh;
        for (const auto& b : batches) fresh.insert(fresh.end(), b->begin(), b->end());
        ASSERT_EQ(fresh.size(), row.kinds.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(fresh[i] ? fresh[i]->kind : -1, row.kinds[i]) << i;
        if (!row.allowCatalog) {
            EXPECT_EQ(nodeNameOf(fresh[0]), "B");
            EXPECT_EQ(nodeNameOf(fresh[2]), "Y");
        }
    }

    // The material's name is gone from its file.
    writeMaterials(single, {"A", "C"});
    batches.clear();
    // The third reload of this test. The file still holds two other materials, but a lost name is
    // not replaced by one of them, and with catalogues not allowed the place stays empty.
    reload({list[0]}, false, 3);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_FALSE((*batches[0])[0]);
}

TEST_F(ReloadTest, CombinedFilesAndFolders) {
    const std::filesystem::path combined = folder / "combined.axf";
    writeCombinedFile(combined);
    MaterialDescriptorPtr multiLayered;
    {
        // The block closes the handler before the file is read by the worker and later rewritten.
        AxFMaterialHandler handler(combined, true, true);
        multiLayered = handler.makeMultiLayeredDescriptor();
    }
    ASSERT_TRUE(multiLayered);
    const std::filesystem::path shown = folder / "shown";
    std::filesystem::create_directory(shown);
    const MaterialDescriptorPtr folderDescriptor = FileSystemFolderDescriptor::create(shown.string());
    const std::vector<MaterialDescriptorPtr> list{multiLayered, folderDescriptor, catalogDescriptor(combined)};

    reload(list, false);
    ASSERT_EQ(batches.size(), 1u);
    const std::vector<MaterialDescriptorPtr> fresh = *batches[0];
    ASSERT_TRUE(fresh[0] && fresh[1] && fresh[2]);
    // Kind 3 is a combined material and kind 7 a folder.
    EXPECT_EQ(fresh[0]->kind, 3);
    EXPECT_EQ(fresh[1]->kind, 7);
    // The folder's descriptor is a new object as well, although it names the same path.
    EXPECT_NE(fresh[1], folderDescriptor);
    EXPECT_EQ(std::dynamic_pointer_cast<FileOrigin>(fresh[1]->origin)->path, axf::test::wide(shown));
    EXPECT_EQ(fresh[2]->kind, 3) << "a catalogue of a combined file comes back combined";
    EXPECT_EQ(paths[1], axf::test::wide(shown));

    // No longer combined: the file comes back as a catalogue.
    writeMaterials(combined, {"Z", "B"});
    batches.clear();
    // `allowCatalog` is false here, yet a catalogue is expected: the flag decides for descriptors
    // of single materials, while a combined one whose file has lost its combination falls back to
    // the catalogue regardless.
    reload({multiLayered}, false, 2);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_TRUE((*batches[0])[0]);
    EXPECT_EQ((*batches[0])[0]->kind, 2);
}

TEST_F(ReloadTest, InterruptAfterTwoOfFiveHandsOverTheTwo) {
    writeMaterials(file, {"A", "B", "C", "D", "E"});
    std::vector<MaterialDescriptorPtr> list;
    for (const char* name : {"A", "B", "C", "D", "E"}) list.push_back(materialDescriptor(file, name));
    onStatus = [this](const ReloadStatus& s) {
        // Called from inside the status slot, on the control thread, while the controller
        // announces its second material. The interruption takes effect before the third: "B" is
        // still loaded, so two of five results are handed over, and "S3" still closes the run.
        if (s.state == 1 && s.index == 1) worker.controlThread.getRunningController()->interrupt();
    };
    const auto start = Clock::now();
    const std::vector<std::string> lines = reload(list, false);
    EXPECT_EQ(statusesOnly(lines), (std::vector<std::string>{"S0", "S1 0/5", "S1 1/5", "S3"}));
    if (Clock::now() - start < std::chrono::milliseconds(400)) {
        EXPECT_EQ(lines, (std::vector<std::string>{"S0", "S1 0/5", "S1 1/5", "R 2", "S3"}));
    }
    std::vector<MaterialDescriptorPtr> old;
    std::vector<std::string> fresh;
    for (std::size_t b = 0; b < batches.size(); ++b) {
        old.insert(old.end(), olds[b]->begin(), olds[b]->end());
        for (const auto& d : *batches[b]) fresh.push_back(nodeNameOf(d));
    }
    // The old list is cut to the same length as the fresh one, so the pairs still match after an
    // interruption.
    EXPECT_EQ(old, (std::vector<MaterialDescriptorPtr>{list[0], list[1]}));
    EXPECT_EQ(fresh, (std::vector<std::string>{"A", "B"}));
}

TEST_F(ReloadTest, ControllerQueuedOverHalfASecondHandsItsFirstResultOverAlone) {
    writeMaterials(file, {"A", "B"});
    const std::vector<MaterialDescriptorPtr> list{materialDescriptor(file, "A"), materialDescriptor(file, "B")};
    // The first holds the thread until the second is queued, and 600 ms beyond: however late the
    // second is made, it waits longer than half a second.
    std::promise<void> queued;
    std::shared_future<void> secondQueued = queued.get_future().share();
    // Touched only inside the slot, and both controllers run one after the other on the control
    // thread, so a plain bool is enough.
    bool first = true;
    onStatus = [&, secondQueued](const ReloadStatus& s) {
        if (s.state == 0 && first) {
            first = false;
            secondQueued.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
    };
    // An empty list, so this run adds just "S0" and "S3" and serves only to keep the thread busy.
    worker.reload(&context, std::make_shared<std::vector<MaterialDescriptorPtr>>(), false);
    worker.reload(&context, std::make_shared<std::vector<MaterialDescriptorPtr>>(list), false);
    // Must come after the second reload call: releasing the first controller earlier would let the
    // second start without the wait this test is about.
    queued.set_value();
    ASSERT_TRUE(recorder.waitFor("S3", 2));
    const std::vector<std::string> lines = recorder.snapshot();
    // Guards the range of five lines taken below, plus the closing "S3".
    ASSERT_GE(lines.size(), 6u);
    // The waiting time in the queue counts towards the half second, so the second controller is
    // already overdue when its first material is ready and hands it over as "R 1". How the rest is
    // split is left open; only the last line is checked.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 5),
              (std::vector<std::string>{"S0", "S3", "S0", "S1 0/2", "R 1"}));
    EXPECT_EQ(lines.back(), "S3");
}

// How the shutdown test drives each worker.
struct ReloadSide {
    using Worker = ReloadWorker;
    static auto& status(Worker& w) { return w.reloadStatus; }
    static void connectOthers(Worker& w, Recorder& r) {
        // No size in the line: the shutdown test expects that no batch arrives, so one bare "R" is
        // enough to make its comparison fail.
        w.reloadResults.connect([&r](const void*, MaterialDescriptorListPtr, MaterialDescriptorListPtr) { r.add("R"); });
    }
    static void start(Worker& w, const std::filesystem::path& file) {
        w.reload(nullptr,
                 std::make_shared<std::vector<MaterialDescriptorPtr>>(
                     std::vector<MaterialDescriptorPtr>{materialDescriptor(file, "A"), materialDescriptor(file, "B")}),
                 false);
    }
};

// The counterpart for the navigation worker. A request of type 0 for the catalogue of the same
// two-material file yields "S1 0/2" as well, so one test body fits both workers.
struct NavigationSide {
    using Worker = NavigationWorker;
    static auto& status(Worker& w) { return w.navigationStatus; }
    static void connectOthers(Worker& w, Recorder& r) {
        w.navigationResults.connect([&r](NavigationRequestPtr, MaterialDescriptorListPtr, bool) { r.add("R"); });
        w.navigationError.connect([&r](Libraries::Control::Messages::ErrorMessagePtr) { r.add("E"); });
    }
    static void start(Worker& w, const std::filesystem::path& file) {
        w.navigate(std::make_shared<NavigationRequest>(0, catalogDescriptor(file), nullptr));
    }
};

template <class Side>
class WorkerShutdown : public ::testing::Test {};
using Sides = ::testing::Types<ReloadSide, NavigationSide>;
TYPED_TEST_SUITE(WorkerShutdown, Sides);

// A worker destroyed while its controller runs lets its receivers go at once; the controller,
// which the control thread still waits for, publishes to no one afterwards.
TYPED_TEST(WorkerShutdown, RunningControllerPublishesNothingOnceTheWorkerGoes) {
    ov::test::TempFolder folder;
    const std::filesystem::path file = folder / "two.axf";
    writeMaterials(file, {"A", "B"});
    // Held by pointer so that the test can destroy the worker in the middle of a run.
    auto worker = std::make_unique<typename TypeParam::Worker>();
    Recorder recorder;
    std::mutex gate;
    // Locked by the test before the slot is connected, so the controller is sure to block at its
    // first material.
    std::unique_lock closed(gate);
    auto& status = TypeParam::status(*worker);
    status.connect([&](auto s) {
        recorder.add(statusLine(*s));
        // The guard lets go of the gate at once; its one purpose is to wait until the test opens
        // it. The line is recorded before that, which is how the test learns that the controller
        // has arrived.
        if (s->state == 1 && s->index == 0) std::lock_guard wait(gate);  // held until the worker is on its way out
    });
    TypeParam::connectOthers(*worker, recorder);
    TypeParam::start(*worker, file);
    ASSERT_TRUE(recorder.waitFor("S1 0/2"));

    // Destruction waits for the running controller, which waits for the gate. On the test's own
    // thread this would never return, so a second thread does it.
    std::thread destroyer([&] { worker.reset(); });
    // The controller, blocked in the slot, keeps the signal alive; wait for the receivers to go.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (status.num_slots() != 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // EXPECT and not ASSERT: leaving the test here would skip the unlock and the join, and
    // destroying a joinable thread ends the program.
    EXPECT_EQ(status.num_slots(), 0u);
    // The gate has to open before the join, since the destroyer waits for the controller behind
    // it.
    closed.unlock();
    destroyer.join();
    // Nothing follows the line recorded before the gate: no "S1 1/2", no batch and no "S3",
    // although the controller ran on after the gate opened.
    EXPECT_EQ(recorder.snapshot(), (std::vector<std::string>{"S0", "S1 0/2"}));
}

// Runs a navigation worker and keeps its batches and errors. `requests` and `continuedFlags` grow
// by one entry per batch and share an index, while `names` grows by one per descriptor across the
// batches. As the slots write them on the control thread, tests read them after the closing "S3".
class NavigationTest : public ::testing::Test {
protected:
    NavigationTest() {
        worker.navigationStatus.connect([this](NavigationStatusPtr s) {
            // Recorded before the hook runs, so a test can wait for a line such as "S1 0/4" while
            // the hook holds the controller there, and a hook that throws still leaves its line
            // behind.
            recorder.add(statusLine(*s));
            if (onStatus) onStatus(*s);
        });
        worker.navigationResults.connect([this](NavigationRequestPtr request, MaterialDescriptorListPtr loaded, bool continued) {
            requests.push_back(request);
            continuedFlags.push_back(continued);
            for (const auto& d : *loaded) names.push_back(nodeNameOf(d));
            recorder.add("R " + std::to_string(loaded->size()));
        });
        worker.navigationError.connect([this](Libraries::Control::Messages::ErrorMessagePtr message) {
            // Stays -1 for an exception that is not an AxFException, which the lines then show as
            // "E -1".
            int code = -1;
            try {
                std::rethrow_exception(message->exception);
            } catch (const Libraries::Basics::Exceptions::AxFException& e) {
                code = e.getCode();
                errorTexts.push_back(e.getMessage());
            } catch (...) {
            }
            EXPECT_TRUE(message->cancellable);
            EXPECT_FALSE(message->extraOption);
            // The receiver answers through the message itself: the flag is set before the slot
            // returns to the controller.
            message->cancelRequested = cancelOnError;
            recorder.add("E " + std::to_string(code));
        });
    }

    NavigationRequestPtr request(std::int32_t type, const std::filesystem::path& path, MaterialDescriptorPtr target = {}) {
        return std::make_shared<NavigationRequest>(type, catalogDescriptor(path), std::move(target));
    }

    std::vector<std::string> navigate(const NavigationRequestPtr& r, std::size_t runs = 1) {
        worker.navigate(r);
        EXPECT_TRUE(recorder.waitFor("S3", runs));
        return recorder.snapshot();
    }

    ov::test::TempFolder folder;
    std::filesystem::path file = folder / "four.axf";
    Recorder recorder;
    std::function<void(const NavigationStatus&)> onStatus;
    bool cancelOnError = false;
    std::vector<NavigationRequestPtr> requests;
    std::vector<bool> continuedFlags;
    std::vector<std::string> names;
    std::vector<std::wstring> errorTexts;
    NavigationWorker worker;  // last: its thread stops before the members above go
};

TEST_F(NavigationTest, AllMaterialsOfAFileInOneBatch) {
    writeMaterials(file, {"A", "B", "C", "D"});
    const NavigationRequestPtr r = request(0, file);
    const auto start = Clock::now();
    const std::vector<std::string> lines = navigate(r);
    const std::vector<std::string> expected{"S0", "S1 0/4", "S1 1/4", "S1 2/4", "S1 3/4", "R 4", "S3"};
    EXPECT_EQ(statusesOnly(lines), statusesOnly(expected));
    if (Clock::now() - start < std::chrono::milliseconds(400)) {
        EXPECT_EQ(lines, expected);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(requests.front(), r);
    EXPECT_FALSE(continuedFlags.front());
}

TEST_F(NavigationTest, SlowLoadingComesInSeveralBatches) {
    writeMaterials(file, {"A", "B", "C", "D"});
    // Four materials at 200 ms each take at least 800 ms, past the half-second limit, so the
    // results cannot all fit into one batch.
    onStatus = [](const NavigationStatus& s) {
        if (s.state == 1) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    navigate(request(0, file));
    ASSERT_GE(continuedFlags.size(), 2u);
    EXPECT_FALSE(continuedFlags.front());
    // Only a request's first batch has the flag false; the later ones are marked as continuing it.
    for (std::size_t i = 1; i < continuedFlags.size(); ++i) EXPECT_TRUE(continuedFlags[i]);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(NavigationTest, RequestsThatLoadNothing) {
    writeMaterials(file, {});
    const std::filesystem::path other = folder / "other.axf";
    writeMaterials(other, {"T"});
    writeMaterials(folder / "same.axf", {"S"});
    const std::vector<NavigationRequestPtr> requests{
        request(0, file),                                                     // no materials
        request(1, folder / "same.axf", materialDescriptor(other, "T")),      // target in another file
        request(1, folder / "same.axf", catalogDescriptor(folder / "same.axf")),  // target of another origin class
        request(1, folder / "same.axf"),                                      // no target
        request(2, other),                                                    // no such type
        std::make_shared<NavigationRequest>(0, std::make_shared<StrangeDescriptor>(1), nullptr),  // no origin
    };
    // The recorder is never cleared, so request i is finished when i + 1 "S3" lines are there.
    for (std::size_t i = 0; i < requests.size(); ++i) navigate(requests[i], i + 1);
    std::vector<std::string> expected;
    // Each request gives begin and end and nothing between: no progress, no empty batch and no
    // error message.
    for (std::size_t i = 0; i < requests.size(); ++i) expected.insert(expected.end(), {"S0", "S3"});
    EXPECT_EQ(recorder.snapshot(), expected);
}

TEST_F(NavigationTest, OneMaterialOfTheShownFile) {
    writeMaterials(file, {"A", "B", "C"});
    // A single target is handed over without an "S1" line, unlike loading a whole file.
    EXPECT_EQ(navigate(request(1, file, materialDescriptor(file, "B"))), (std::vector<std::string>{"S0", "R 1", "S3"}));
    EXPECT_EQ(names, std::vector<std::string>{"B"});
}

TEST_F(NavigationTest, UnsupportedOldFormat) {
    const std::filesystem::path old = folder / "old.axf";
    {
        axf::test::H5Id h(axf::test::createPlainFile(old));
        axf::test::writeVersionAttributes(h, 0, 5, 0);
    }
    auto silent = std::make_shared<NavigationRequest>(0, catalogDescriptor(old), nullptr);
    silent->silent = true;
    // A silent request ends without the "E" line; the same file asked for normally, just below,
    // reports code 2.
    EXPECT_EQ(navigate(silent), (std::vector<std::string>{"S0", "S3"}));
    EXPECT_EQ(navigate(request(0, old), 2), (std::vector<std::string>{"S0", "S3", "S0", "E 2", "S3"}));
    ASSERT_EQ(errorTexts.size(), 1u);
    EXPECT_EQ(errorTexts[0], L"The AxF format of the file \"" + axf::test::wide(old) + L"\" is not supported any more.");
}

TEST_F(NavigationTest, FailureAtTheThirdMaterialStillHandsOverTheFirstTwo) {
    writeMaterials(file, {"A", "B", "C", "D"});
    onStatus = [](const NavigationStatus& s) {
        // The exception leaves the slot and arrives in the controller that sent the status. Index
        // 2 is the third material, so "A" and "B" are loaded by then.
        if (s.state == 1 && s.index == 2) throw std::runtime_error("receiver failed");
    };
    const auto start = Clock::now();
    // The receiver's answer makes no difference here: with and without a cancel request the two
    // loaded materials are handed over and the run ends.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        cancelOnError = cancel;
        names.clear();
        navigate(request(0, file), cancel ? 2 : 1);
        EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
    }
    const std::vector<std::string> lines = recorder.snapshot();
    // The error is reported before the finished materials are handed over, and it is "E -1"
    // because a runtime_error carries no code.
    const std::vector<std::string> once{"S0", "S1 0/4", "S1 1/4", "S1 2/4", "E -1", "R 2", "S3"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(statusesOnly(lines), statusesOnly(twice));
    if (Clock::now() - start < std::chrono::milliseconds(400)) {
        EXPECT_EQ(lines, twice);
    }
}

TEST_F(NavigationTest, TwoNavigationsInQuickSuccessionNeverInterleave) {
    writeMaterials(file, {"A", "B", "C", "D"});
    const std::filesystem::path second = folder / "second.axf";
    writeMaterials(second, {"X"});
    // The first holds at its first material until the second is queued, so the second comes
    // while the first still has three to go, however slowly this thread gets there.
    std::promise<void> queued;
    std::shared_future<void> nextQueued = queued.get_future().share();
    // std::function needs a copyable callable and an atomic cannot be copied, so the flag sits
    // behind a shared_ptr. The exchange makes just the first "S1" wait; the later ones find false
    // and pass.
    onStatus = [nextQueued, hold = std::make_shared<std::atomic<bool>>(true)](const NavigationStatus& s) {
        if (s.state == 1 && hold->exchange(false)) nextQueued.wait();
    };
    const NavigationRequestPtr first = request(0, file);
    const NavigationRequestPtr next = request(0, second);
    worker.navigate(first);
    // Queue the second request only once the first is inside its hook; otherwise the first might
    // not have started yet.
    ASSERT_TRUE(recorder.waitFor("S1 0/4"));
    worker.navigate(next);
    queued.set_value();
    ASSERT_TRUE(recorder.waitFor("S3", 2));

    const std::vector<std::string> lines = recorder.snapshot();
    // Only the second file has a count of 1, so this line marks its run, and the line before it
    // must be its "S0".
    const auto secondBegin = std::find(lines.begin(), lines.end(), "S1 0/1") - 1;
    ASSERT_EQ(*secondBegin, "S0");
    EXPECT_EQ(*(secondBegin - 1), "S3");  // the first ended before the second began
    EXPECT_LT(std::count(lines.begin(), secondBegin, std::string("S1 3/4")), 1);  // it was interrupted
    EXPECT_EQ(requests.back(), next);
    EXPECT_EQ(names.back(), "X");
    // The second request has one material and therefore one batch, the last. Any batch before it
    // belongs to the first request.
    for (std::size_t i = 0; i + 1 < requests.size(); ++i) EXPECT_EQ(requests[i], first);
}

TEST_F(NavigationTest, ControllerThatWaitedHandsItsFirstDescriptorOverAlone) {
    writeMaterials(file, {"A", "B", "C"});
    // The first stays in the receiver until the second is queued, and 700 ms beyond: the second
    // waits longer than half a second however late this thread queues it.
    std::promise<void> queued;
    std::shared_future<void> waitingQueued = queued.get_future().share();
    std::atomic<bool> hold{true};
    onStatus = [&, waitingQueued](const NavigationStatus& s) {
        if (s.state == 1 && hold.exchange(false)) {
            waitingQueued.wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
    };
    worker.navigate(request(0, file));
    ASSERT_TRUE(recorder.waitFor("S1 0/3"));
    // The first controller is held until `queued` is set and has published no batch yet, so the
    // slots do not touch these vectors while they are cleared.
    requests.clear();
    continuedFlags.clear();
    const NavigationRequestPtr waiting = request(0, file);
    worker.navigate(waiting);  // interrupts the first, which is still in the receiver
    queued.set_value();
    ASSERT_TRUE(recorder.waitFor("S3", 2));
    std::vector<bool> flags;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // The interrupted first request may still hand over what it had loaded, so the flags are
        // picked by request.
        if (requests[i] == waiting) flags.push_back(continuedFlags[i]);
    }
    const std::vector<std::string> lines = recorder.snapshot();
    // Finds the end of the first run, then the next "S0" after it, however many lines the first
    // one left.
    const auto secondBegin = std::find(std::find(lines.begin(), lines.end(), "S3"), lines.end(), "S0");
    ASSERT_NE(secondBegin, lines.end());
    EXPECT_EQ(std::vector<std::string>(secondBegin, std::min(secondBegin + 3, lines.end())),
              (std::vector<std::string>{"S0", "S1 0/3", "R 1"}));
    ASSERT_FALSE(flags.empty());
    EXPECT_FALSE(flags.front());
}

}  // namespace
}  // namespace Libraries::Materials::Control
