#include "postprocessing/vyr7/write_target_xml_files_step.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "libs/base/progress.h"
#include "libs/base/string_conversion.h"
#include "libs/base/write_all.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/progress.h"

namespace Quarvel::Devices::VYR7::Postprocessing {

namespace fs = boost::filesystem;
namespace support = Libraries::Devices::Postprocessing::detail;

namespace {

constexpr const char* kTargetXmlContext = "Quarvel::Devices::VYR7::Postprocessing::WriteTargetXmlFilesStep";

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() { return std::exchange(fd_, -1); }
    // Closes now and reports whether that succeeded.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The file's path as its name is appended to the folder: one separator between them unless
// the folder is empty, already ends in one, or the name begins with one.
fs::path targetPath(const fs::path& folder, const std::string& name) {
    std::string text = folder.native();
    if (!text.empty() && text.back() != '/' && (name.empty() || name.front() != '/')) text += '/';
    return fs::path(text + name);
}

// The name's elements below the target folder; empty when the name could leave the folder or
// cannot be passed to the system: empty, absolute, holding a ".." element or a NUL.
std::vector<std::string> nameElements(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) return {};
    std::vector<std::string> elements;
    std::string element;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        element = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (element == "..") return {};
        if (!element.empty() && element != ".") elements.push_back(element);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // A name whose last element is empty or "." names a folder, not a file.
    if (element.empty() || element == ".") return {};
    return elements;
}

// Opens the file for writing, truncated, below the folder; no element of the name is followed
// through a symbolic link, and only a regular file is accepted (a planted FIFO would block).
// Returns -1 on failure.
int openTarget(const fs::path& folder, const std::vector<std::string>& elements) {
    Descriptor directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return -1;
    for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
        const int next =
            ::openat(directory.get(), elements[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return -1;
        directory.reset(next);
    }
    Descriptor file(::openat(directory.get(), elements.back().c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (file.get() < 0) return -1;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return file.release();
}

std::wstring pluralSuffix(std::size_t count) { return count == 1 ? std::wstring() : std::wstring(L"s"); }

}  // namespace

WriteTargetXmlFilesStep::~WriteTargetXmlFilesStep() = default;

ov::LocalizableString WriteTargetXmlFilesStep::getDescription() const {
    return ov::LocalizableString(kTargetXmlContext, "Store chip data");
}

std::uint64_t WriteTargetXmlFilesStep::getEstimatedEffort() const { return targetFiles.size(); }

void WriteTargetXmlFilesStep::execute(const KORVELT::utils::Progress& progress) const {
    if (targetFiles.empty()) {
        progress.log(L"skipping step: no files to write");
        progress.setProgress(1.0);
        return;
    }
    progress.setActionText(L"Writing target XML file" + pluralSuffix(targetFiles.size()) + L" to \"" +
                           support::genericText(targetFolder) + L"\"");
    const std::size_t count = targetFiles.size();
    std::size_t done = 0;
    KORVELT::utils::ProgressListener* const listener = progress.getListener();
    for (const TargetFile& target : targetFiles) {
        const std::string name = ov::to_utf8(target.fileName);
        const fs::path path = targetPath(targetFolder, name);
        progress.log(L"Creating file \"" + support::genericText(path) + L"\"");
        const auto fail = [&path] {
            throw Libraries::Basics::Exceptions::FilesystemException(Libraries::Basics::Exceptions::FileNotWritable,
                                                                     path);
        };
        const std::vector<std::string> elements = nameElements(name);
        if (elements.empty()) fail();
        Descriptor file(openTarget(targetFolder, elements));
        if (file.get() < 0) fail();
        // Unbuffered writes: a full disk or a quota shows here, not after the step succeeded.
        if (!ov::writeAll(file.get(), target.content.data(), target.content.size())) fail();
        if (!file.close()) fail();
        done = std::min(count, done + 1);
        if (listener != nullptr) listener->setProgress(static_cast<double>(done) / static_cast<double>(count));
    }
    progress.setProgress(1.0);
}

void WriteTargetXmlFilesStep::logSummary(const ov::Logger& logger) const {
    logger.log(getDescription().untranslated() + L": Write target XML file" + pluralSuffix(targetFiles.size()) +
               L" to \"" + support::genericText(targetFolder) + L"\"");
}

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> WriteTargetXmlFilesStep::clone() const {
    return std::make_shared<WriteTargetXmlFilesStep>(*this);
}

void WriteTargetXmlFilesStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(getDescription().untranslated()).write(targetFolder);
    archiver.write(static_cast<std::uint64_t>(targetFiles.size()));
    for (const TargetFile& target : targetFiles) archiver.write(target.content).write(target.fileName);
}

void WriteTargetXmlFilesStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    if (version == 1) support::skipWideString(unarchiver);
    unarchiver.read(targetFolder);
    const auto count = unarchiver.read<std::uint64_t>();
    std::vector<TargetFile> files;  // grows only with entries that were read
    for (std::uint64_t i = 0; i < count; ++i) {
        TargetFile target;
        unarchiver.read(target.content).read(target.fileName);
        files.push_back(std::move(target));
    }
    targetFiles = std::move(files);
}

}  // namespace Quarvel::Devices::VYR7::Postprocessing
