// A Qt application for tests of what is found through the data root and the user's data folder
// (the default metadata definition sets among them): both are temporary folders, the data root
// through the application's "DataRootPath" and the user's folder through XDG_DATA_HOME, with
// the organisation "Org" and the application "App".
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QString>
#include <QVariant>

#include "libs/base/tests/temp_folder.h"

namespace KORVELT::utils::test {

class DataRootApplication {
public:
    DataRootApplication() {
        ::setenv("XDG_DATA_HOME", user_.path().c_str(), 1);
        app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        QCoreApplication::setOrganizationName("Org");
        QCoreApplication::setApplicationName("App");
        app_->setProperty("DataRootPath", QString::fromStdString(root_.path().string()));
    }
    DataRootApplication(const DataRootApplication&) = delete;
    DataRootApplication& operator=(const DataRootApplication&) = delete;

    const ov::test::TempFolder& root() const { return root_; }
    // Where Qt puts this application's data of the user.
    std::filesystem::path userDataFolder() const { return user_.path() / "Org/App"; }

private:
    ov::test::TempFolder root_;
    ov::test::TempFolder user_;
    int argc_ = 1;
    char program_[8] = "tests";
    char* argv_[2] = {program_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

}  // namespace KORVELT::utils::test
