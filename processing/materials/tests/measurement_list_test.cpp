/*
 * Checks that a measurement list turns the change signal of a measurement into a row update, and
 * that the argument types of its signals are known to Qt. The slot carries no argument, so the row
 * has to come from the object that sent the signal.
 */
#include "processing/materials/measurement_list.h"

#include <gtest/gtest.h>

#include <QMetaType>

#include <vector>

namespace {

using namespace Libraries::Materials::MeasurementLists;

// The smallest controller that can be created, needed only as an argument for the signal sent
// below.
class Probe : public ov::backgroundtasks::Controller {
protected:
    void run() override {}
    void disconnect() override {}
};

TEST(MeasurementListTest, ChangedMeasurementBecomesUpdatedRow) {
    MeasurementList list;
    Measurement third(3);
    MeasurementSample notAMeasurement;
    std::vector<std::size_t> updated;
    QObject::connect(&list, &MeasurementList::measurementUpdated, [&](std::size_t index) { updated.push_back(index); });
    // Connected by text, so Qt matches the signatures at run time. A renamed signal or slot still
    // compiles, but the connection fails.
    QObject::connect(&third, SIGNAL(measurementChanged()), &list, SLOT(onMeasurementChanged()));
    QObject::connect(&notAMeasurement, SIGNAL(runExportController(ov::backgroundtasks::ControllerPtr)), &list,
                     SLOT(onMeasurementChanged()));

    emit third.measurementChanged();
    EXPECT_EQ(updated, std::vector<std::size_t>{3});

    emit notAMeasurement.runExportController(std::make_shared<Probe>());
    // Called directly, the slot has no sender, so it can't tell which row is meant.
    QMetaObject::invokeMethod(&list, "onMeasurementChanged", Qt::DirectConnection);
    EXPECT_EQ(updated.size(), 1u) << "no sender, or one that is no measurement: nothing";
}

TEST(MeasurementListTest, SignalArgumentsAreRegistered) {
    MeasurementList list;
    // Qt looks types up by their exact spelling, and queued connections need them registered to
    // copy the arguments.
    for (const char* name : {"ov::backgroundtasks::ControllerPtr", "std::size_t",
                             "std::vector<std::pair<QString,QStringList>>"})
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;

    std::vector<std::pair<QString, QStringList>> seen;
    QObject::connect(&list, &MeasurementList::droppedSamplesDuringExport,
                     [&](std::vector<std::pair<QString, QStringList>> affected) { seen = affected; });
    emit list.droppedSamplesDuringExport({{QStringLiteral("m1"), {QStringLiteral("s1"), QStringLiteral("s2")}}});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].second.size(), 2);
}

}  // namespace
