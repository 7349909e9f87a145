#include "postprocessing/external_program_step.h"

#include <boost/filesystem/operations.hpp>

#include "libs/base/ascii.h"
#include "libs/base/progress.h"
#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "processing/materials/process_runner.h"
#include "processing/utils/application.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/paths.h"
#include "processing/utils/progress.h"
#include "processing/utils/xml_element_reader.h"

namespace Libraries::Devices::Postprocessing {

namespace {

using Libraries::Basics::Exceptions::FilesystemException;

// The expert step's program name comes with the job: a ".." element would reach any program of
// the node, so such a name is refused as if nothing were there.
void refuseLeavingApplicationFolder(const std::wstring& name, const boost::filesystem::path& program) {
    for (const boost::filesystem::path& element : KORVELT::utils::toPath(name))
        if (element == "..") throw FilesystemException(Libraries::Basics::Exceptions::FileNotFound, program);
}

std::wstring joined(const std::vector<std::wstring>& parts) {
    std::wstring text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += L' ';
        text += parts[i];
    }
    return text;
}

}  // namespace

ExternalProgramProcessingStep::~ExternalProgramProcessingStep() = default;

std::uint64_t ExternalProgramProcessingStep::getEstimatedEffort() const { return estimatedEffort; }

void ExternalProgramProcessingStep::execute(const KORVELT::utils::Progress& progress) const {
    const std::wstring programName = getProgramName();
    const boost::filesystem::path program = getProgramPath();
    refuseLeavingApplicationFolder(programName, program);
    const std::wstring commandLine = L"\"" + detail::genericText(program) + L"\" " + joined(getArguments());
    progress.log(commandLine);

    Libraries::Control::Processes::ProcessRunner runner;
    runner.outputLine.connect([&progress](std::wstring line) { handleOutputLine(line, progress); });
    runner.run(commandLine, [&progress] { return progress.wasCanceled(); }, true);
    if (progress.wasCanceled()) return;
    progress.log(L"process \"" + programName + L"\" finished");
    progress.setProgress(1.0);
}

void ExternalProgramProcessingStep::handleOutputLine(const std::wstring& line,
                                                     const KORVELT::utils::Progress& progress) {
    static constexpr std::wstring_view prefix = L"<PROGRESS";
    bool isProgress = line.size() >= prefix.size();
    for (std::size_t i = 0; isProgress && i < prefix.size(); ++i) {
        const auto unit = static_cast<std::uint32_t>(line[i]);
        isProgress = unit < 0x80 && ov::ascii_upper(static_cast<char>(unit)) == prefix[i];
    }
    if (isProgress)
        parseProgressLine(line, progress);
    else
        progress.log(line);
}

void ExternalProgramProcessingStep::parseProgressLine(const std::wstring& line,
                                                      const KORVELT::utils::Progress& progress) {
    try {
        Libraries::Basics::XML::XmlParser parser;
        parser.parse(line);
        const auto root = parser.getRootElement();
        const double percent = root->getDoubleAttribute(L"percent");
        const std::wstring text = root->getText();
        progress.setProgress(percent / 100.0);
        progress.setActionText(text);
    } catch (...) {
        // Whatever the program wrote is kept, and the program goes on.
        progress.log(line);
    }
}

void ExternalProgramProcessingStep::checkPreconditions() const {
    const boost::filesystem::path program = getProgramPath();
    refuseLeavingApplicationFolder(getProgramName(), program);
    if (!boost::filesystem::exists(program))
        throw FilesystemException(Libraries::Basics::Exceptions::FileNotFound, program);
    FilesystemAccessStep::checkPreconditions();
}

void ExternalProgramProcessingStep::logSummary(const ov::Logger& logger) const {
    logger.log(getDescription().untranslated() + L": \"" + getProgramName() + L"\" " + joined(getArguments()));
}

std::vector<std::wstring> ExternalProgramProcessingStep::getArguments() const { return arguments; }

boost::filesystem::path ExternalProgramProcessingStep::getProgramPath() const {
    return Libraries::Basics::applicationFolder() / KORVELT::utils::toPath(getProgramName());
}

void ExternalProgramProcessingStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<FilesystemAccessStep>(*this);
    archiver.write(estimatedEffort).write(arguments);
}

void ExternalProgramProcessingStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<FilesystemAccessStep>(*this);
    if (version == 1) detail::skipWideString(unarchiver);
    unarchiver.read(estimatedEffort).read(arguments);
}

ov::LocalizableString ExpertExternalProgramProcessingStep::getDescription() const {
    return ov::LocalizableString(description);
}

std::wstring ExpertExternalProgramProcessingStep::getProgramName() const { return programName; }

std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> ExpertExternalProgramProcessingStep::clone()
    const {
    return std::make_shared<ExpertExternalProgramProcessingStep>(*this);
}

void ExpertExternalProgramProcessingStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<ExternalProgramProcessingStep>(*this);
    archiver.write(description).write(programName);
}

void ExpertExternalProgramProcessingStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<ExternalProgramProcessingStep>(*this);
    description.clear();
    if (version >= 2) unarchiver.read(description);
    unarchiver.read(programName);
}

}  // namespace Libraries::Devices::Postprocessing
