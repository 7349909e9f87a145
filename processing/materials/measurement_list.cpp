/*
 * Makes the argument types of these signals known to Qt by name, once per process and from every
 * constructor, because queued connections need that, and passes a measurement's change on as a
 * signal of its list.
 */
#include "processing/materials/measurement_list.h"

#include <mutex>

namespace Libraries::Materials::MeasurementLists {

namespace {

void registerMeasurementMetaTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<ov::backgroundtasks::ControllerPtr>("ov::backgroundtasks::ControllerPtr");
        qRegisterMetaType<std::size_t>("std::size_t");
        qRegisterMetaType<std::vector<std::pair<QString, QStringList>>>("std::vector<std::pair<QString,QStringList>>");
    });
}

}  // namespace

Measurement::Measurement(std::size_t index, QObject* parent) : QObject(parent), index(index) {
    registerMeasurementMetaTypes();
}

MeasurementSample::MeasurementSample(QObject* parent) : QObject(parent) { registerMeasurementMetaTypes(); }

MeasurementList::MeasurementList(QObject* parent) : QObject(parent) { registerMeasurementMetaTypes(); }

void MeasurementList::onMeasurementChanged() {
    // The index is read when the change arrives, so a measurement that was renumbered meanwhile
    // reports its current position.
    if (const auto* measurement = qobject_cast<const Measurement*>(sender())) emit measurementUpdated(measurement->index);
}

}  // namespace Libraries::Materials::MeasurementLists
