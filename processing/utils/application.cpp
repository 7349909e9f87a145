/*
 * Resolves the folders, name and version the processing library works with, from the Qt
 * application object when there is one and from the running program's file otherwise. The data
 * root falls back to the application folder, and relative paths are joined to a root that is
 * looked up again on each call, so a changed property takes effect at once. Without Qt the version
 * comes from the file version lookup, which compares the requested file with the running one.
 */
#include "processing/utils/application.h"

#include <QCoreApplication>
#include <QString>
#include <QVariant>

#include <boost/filesystem/operations.hpp>

#include "libs/base/string_conversion.h"
#include "ov_version.h"
#include "processing/utils/paths.h"

namespace fs = boost::filesystem;

namespace Libraries::Basics {

namespace {

fs::path fromQString(const QString& text) { return fs::path(text.toUtf8().toStdString()); }

std::wstring toWString(const QString& text) { return ov::to_wstring(text.toStdU16String()); }

bool sameFile(const fs::path& a, const fs::path& b) {
    boost::system::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    // An error from the comparison, such as for a path that does not exist, counts as a different
    // file instead of throwing.
    return !ec && same;
}

}  // namespace

std::wstring FileVersion::toString() const {
    if (!text.empty()) return text;
    return std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." + std::to_wstring(build) + L"." +
           std::to_wstring(revision);
}

fs::path applicationFolder() {
    // Qt answers only once its application object exists; before that the program's own file
    // gives the same folder.
    if (QCoreApplication::instance() != nullptr)
        return KORVELT::utils::normalizedPath(fromQString(QCoreApplication::applicationDirPath()));
    return KORVELT::utils::normalizedPath(KORVELT::utils::modulePath().parent_path());
}

fs::path dataRootPath() {
    fs::path root;
    bool fromProperty = false;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        const QVariant property = app->property("DataRootPath");
        if (property.isValid() && property.canConvert<QString>()) {
            root = fromQString(property.toString());
            fromProperty = true;
        }
    }
    // The flag decides the fallback, not an empty root, so a property holding an empty string
    // still counts as set.
    if (!fromProperty) root = applicationFolder();
    return KORVELT::utils::normalizedPath(root);
}

fs::path relativeToDataRoot(const std::wstring& relative) {
    return dataRootPath() / KORVELT::utils::toPath(relative);
}

std::wstring applicationName() {
    if (QCoreApplication::instance() != nullptr) return toWString(QCoreApplication::applicationName());
    return ov::from_utf8(KORVELT::utils::modulePath().stem().generic_string());
}

std::wstring applicationVersion() {
    if (QCoreApplication::instance() != nullptr) return toWString(QCoreApplication::applicationVersion());
    return readFileVersion(ov::from_utf8(KORVELT::utils::modulePath().generic_string())).toString();
}

FileVersion readFileVersion(std::wstring path) {
    std::erase(path, L'"');
    const fs::path self = KORVELT::utils::modulePath();
    const fs::path file = path.empty() ? self : KORVELT::utils::toPath(path);
    FileVersion version;
    // Linux executables carry no version resource; the running program is this build.
    if (sameFile(file, self)) {
        version.major = OV_VERSION_MAJOR;
        version.minor = OV_VERSION_MINOR;
        version.build = OV_VERSION_PATCH;
    }
    return version;
}

}  // namespace Libraries::Basics
