// Notifications of a list of measurements shown to the user: a row to refresh or remove, an
// export to run on a background controller, and the samples an export left out. The data of
// these objects belongs to the user interface.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "libs/backgroundtasks/controller.h"

namespace Libraries::Materials::MeasurementLists {

class Measurement : public QObject {
    Q_OBJECT

public:
    explicit Measurement(std::size_t index, QObject* parent = nullptr);

    // Position in the measurement list.
    std::size_t index;

signals:
    void measurementChanged();
    void previewImageUpdated();
    void runExportController(ov::backgroundtasks::ControllerPtr controller);
};

class MeasurementSample : public QObject {
    Q_OBJECT

public:
    explicit MeasurementSample(QObject* parent = nullptr);

signals:
    void runExportController(ov::backgroundtasks::ControllerPtr controller);
};

class MeasurementList : public QObject {
    Q_OBJECT

public:
    explicit MeasurementList(QObject* parent = nullptr);

signals:
    void measurementUpdated(std::size_t index);
    void measurementAboutToBeRemoved(std::size_t index);
    void measurementRemoved();
    void runExportController(ov::backgroundtasks::ControllerPtr controller);
    void droppedSamplesDuringExport(std::vector<std::pair<QString, QStringList>> affectedMeasurements);

protected slots:
    // Turns a measurement's measurementChanged into measurementUpdated with its index; a call
    // from anything else does nothing.
    void onMeasurementChanged();
};

}  // namespace Libraries::Materials::MeasurementLists
