// The navigation view model: batches of navigations of the shown location, statuses, materials
// added to the shown file and renames of the location, each delivered as a queued slot call.
#include "processing/materials/navigation_view_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <QCoreApplication>

#include "axf/axf_file.h"
#include "axf/nodes/node_classes.h"
#include "axf/tests/axf_test_support.h"
#include "processing/materials/axf_material_handler.h"

namespace navigation_view_model_test {

using namespace Libraries::Materials::Descriptor;
using namespace Libraries::Materials::Control;
using Libraries::Materials::Navigation::NavigationViewModel;

MaterialDescriptorPtr material(const std::wstring& path, const std::string& node) {
    auto d = std::make_shared<SingleMaterialDescriptor>();
    d->name = ov::from_utf8(node);
    d->origin = std::make_shared<AxFFileMaterialOrigin>(path, node);
    return d;
}

MaterialDescriptorPtr catalogue(const std::wstring& path) {
    auto d = std::make_shared<MaterialCatalogDescriptor>();
    d->origin = std::make_shared<AxFCatalogFileOrigin>(path);
    return d;
}

MaterialDescriptorListPtr listOf(std::initializer_list<MaterialDescriptorPtr> items) {
    return std::make_shared<std::vector<MaterialDescriptorPtr>>(items);
}

// The signals are written as text into one events vector, so a test can check their order across
// different signals and not just their number.
class NavigationViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the signals are connected, so whatever this call emits does not show up in
        // events.
        model.setCurrentDescriptor(current);
        QObject::connect(&model, &NavigationViewModel::levelChanged,
                         [this](bool top) { events.push_back(top ? "level(top)" : "level(inside)"); });
        QObject::connect(&model.getSelectionList(), &Libraries::Materials::MaterialLists::MaterialList::selectMaterialsRequested,
                         [this](std::vector<int> rows, bool clear) {
                             events.push_back("select(" + std::to_string(rows.size()) + "," + std::to_string(clear) + ")");
                         });
        QObject::connect(&model.getMonitoredMaterials().getMaterials(), &Libraries::Materials::MaterialLists::MaterialList::materialListChanged,
                         [this] { events.push_back("cleared"); });
        QObject::connect(&model.getMonitoredMaterials().getMaterials(), &Libraries::Materials::MaterialLists::MaterialList::materialsAdded,
                         [this] { events.push_back("added"); });
    }

    void loaded(const NavigationRequestPtr& request, const MaterialDescriptorListPtr& batch, bool continued) {
        // Queues the slot call and then runs it on this thread, so its effects can be checked as
        // soon as the helper returns. With continued set, the batch adds to the one before it
        // instead of replacing it.
        ASSERT_TRUE(QMetaObject::invokeMethod(&model, "onNavigationMaterialsLoadedUI", Qt::QueuedConnection,
                                              Q_ARG(Libraries::Materials::Control::NavigationRequestPtr, request),
                                              Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, batch),
                                              Q_ARG(bool, continued)));
        QCoreApplication::sendPostedEvents();
    }

    std::size_t shown() { return model.getMonitoredMaterials().getMaterials().entries->size(); }

    MaterialDescriptorPtr current = catalogue(L"/M/cat.axf");
    NavigationViewModel model;
    std::vector<std::string> events;
};

TEST_F(NavigationViewModelTest, FirstBatchReplacesTheShownMaterials) {
    auto request = std::make_shared<NavigationRequest>(0, current, nullptr);
    // The first batch clears the selection (no rows, clear = 1), announces the level and adds each
    // material with a signal of its own. The continued batch only appends, so 2 + 1 = 3 materials
    // give three added events.
    loaded(request, listOf({material(L"/M/cat.axf", "a"), material(L"/M/cat.axf", "b")}), false);
    EXPECT_EQ(shown(), 2u);
    loaded(request, listOf({material(L"/M/cat.axf", "c")}), true);
    EXPECT_EQ(shown(), 3u);
    EXPECT_EQ(events, (std::vector<std::string>{"select(0,1)", "level(inside)", "added", "added", "added"}));

    events.clear();
    // Not continued, so the same request starts over: the three materials go and d remains alone.
    // This time cleared appears, which it did not while the list was still empty.
    loaded(request, listOf({material(L"/M/cat.axf", "d")}), false);
    EXPECT_EQ(events, (std::vector<std::string>{"select(0,1)", "cleared", "level(inside)", "added"}));
    EXPECT_EQ(shown(), 1u);

    events.clear();
    // A request of type 1 leaves the selection, the level and the shown materials alone and just
    // adds its own, even though continued is false.
    loaded(std::make_shared<NavigationRequest>(1, current, nullptr), listOf({material(L"/M/cat.axf", "e")}), false);
    EXPECT_EQ(events, (std::vector<std::string>{"added"})) << "a single material is appended";
}

TEST_F(NavigationViewModelTest, BatchesOfAnotherLocationAreDropped) {
    // Equal in content but another object. Batches are matched to the location by pointer, so one
    // for an equal catalogue is dropped unless its request carries the very descriptor that is
    // current.
    auto equal = catalogue(L"/M/cat.axf");
    ASSERT_TRUE(equal->isEqual(current.get()));
    loaded(std::make_shared<NavigationRequest>(0, equal, nullptr), listOf({material(L"/M/cat.axf", "a")}), false);
    EXPECT_EQ(shown(), 0u);
    EXPECT_TRUE(events.empty());
}

TEST_F(NavigationViewModelTest, StatusesArePassedOn) {
    std::vector<std::int32_t> states;
    // Both signals share one vector, and adding 10 tells them apart: navigation state 3 stays 3,
    // reload state 1 becomes 11.
    QObject::connect(&model, &NavigationViewModel::navigationStatusChanged,
                     [&](NavigationStatusPtr s) { states.push_back(s->state); });
    QObject::connect(&model, &NavigationViewModel::reloadStatusChanged,
                     [&](ReloadStatusPtr s) { states.push_back(10 + s->state); });
    ASSERT_TRUE(QMetaObject::invokeMethod(&model, "onNavigationStatusChangedUI", Qt::QueuedConnection,
                                          Q_ARG(Libraries::Materials::Control::NavigationStatusPtr,
                                                std::make_shared<NavigationStatus>(3))));
    ASSERT_TRUE(QMetaObject::invokeMethod(&model, "onReloadStatusChangedUI", Qt::QueuedConnection,
                                          Q_ARG(Libraries::Materials::Control::ReloadStatusPtr,
                                                std::make_shared<ReloadStatus>(1))));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(states, (std::vector<std::int32_t>{3, 11}));
}

TEST_F(NavigationViewModelTest, RenamesOfTheLocation) {
    auto renamedCurrent = catalogue(L"/M/new.axf");
    // The two lists run in parallel: an element of renamed replaces the one at the same index of
    // previous.
    auto rename = [&](MaterialDescriptorListPtr previous, MaterialDescriptorListPtr renamed) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&model, "onMaterialsRenamed", Qt::QueuedConnection,
                                              Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, previous),
                                              Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorListPtr, renamed)));
        QCoreApplication::sendPostedEvents();
    };
    // The previous path matches the location, but its replacement is null, so the location is kept
    // rather than set to null, and no level change is announced.
    rename(listOf({catalogue(L"/M/cat.axf")}), listOf({nullptr}));
    EXPECT_EQ(model.getCurrentDescriptor(), current) << "an empty replacement leaves the location";
    EXPECT_TRUE(events.empty());

    // The match sits at index 1 and differs in letter case, so the location takes the second
    // replacement, the very object passed in. The pair for x.axf is passed over.
    rename(listOf({material(L"/M/x.axf", "x"), catalogue(L"/m/CAT.axf")}), listOf({material(L"/M/y.axf", "y"), renamedCurrent}));
    EXPECT_EQ(model.getCurrentDescriptor(), renamedCurrent);
    EXPECT_EQ(events, (std::vector<std::string>{"level(inside)"}));
}

TEST_F(NavigationViewModelTest, MaterialAddedToTheShownFileIsLoadedSilently) {
    ov::test::TempFolder folder;
    const auto path = folder / "cat.axf";
    {
        // The block destroys the file object before the handler opens the same path.
        axf::AxFFile file(axf::test::wide(path), true, false, false);
        auto* m = file.getMaterialsNode(true)->createChild<axf::AxFMaterialNode>("m", false);
        m->getRepresentationsNode(true)->appendChild<axf::AxFSvbrdfNode>()->setVersion({1, 2, 0}, false, false);
    }
    MaterialDescriptorPtr added;
    {
        Libraries::Materials::Files::AxFMaterialHandler handler(path.string(), true, true);
        added = handler.makeMaterialDescriptorByName("m");
        // The shown location and the added material come from the same file, which is what makes
        // the material count as added to the shown catalogue.
        model.setCurrentDescriptor(handler.makeCatalogDescriptor());
    }
    ASSERT_TRUE(added);

    NavigationWorker worker;
    model.setNavigationWorker(&worker);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<NavigationRequestPtr> requests;
    // The lock guards a vector that the worker's signal fills while the test reads it. Requests
    // are kept in order of arrival, so the front one is the first to give a result.
    worker.navigationResults.connect([&](NavigationRequestPtr request, MaterialDescriptorListPtr, bool) {
        std::lock_guard lock(mutex);
        requests.push_back(request);
        arrived.notify_all();
    });

    auto invoke = [&](const MaterialDescriptorPtr& d) {
        ASSERT_TRUE(QMetaObject::invokeMethod(&model, "onMaterialAddedToCatalogUI", Qt::QueuedConnection,
                                              Q_ARG(Libraries::Materials::Descriptor::MaterialDescriptorPtr, d)));
        QCoreApplication::sendPostedEvents();
    };
    invoke(material(L"/elsewhere/other.axf", "m"));
    // A clone, so that changing its path leaves added untouched; the last check compares that
    // pointer.
    auto differentCase = std::dynamic_pointer_cast<MaterialDescriptor>(added->clone());
    auto& origin = dynamic_cast<FileOrigin&>(*differentCase->origin);
    origin.path = ov::from_utf8(folder.path().string()) + L"/CAT.AXF";
    invoke(differentCase);
    // This comes last on purpose of the check: a result from either call before it would reach
    // requests first and give the front request another target.
    invoke(added);

    std::unique_lock lock(mutex);
    // The predicate also covers a result that arrived before the wait began.
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return !requests.empty(); }));
    const NavigationRequestPtr request = requests.front();
    // This is the type that appends in the batch test above, so the shown materials stay while the
    // target is added.
    EXPECT_EQ(request->type, 1);
    EXPECT_TRUE(request->silent);
    EXPECT_EQ(request->descriptor, model.getCurrentDescriptor());
    EXPECT_EQ(request->target, added) << "the other file started nothing; the navigations before were stopped";
}

}  // namespace navigation_view_model_test
