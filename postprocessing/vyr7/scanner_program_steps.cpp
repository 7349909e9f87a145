/*
 * Defines the steps that each run one external program, on top of ExternalProgramProcessingStep.
 * Macros generate the members that differ only in program name, description text or one archived
 * field, and are undefined again once the classes are listed. The handwritten part adds what
 * single steps need: files that must exist before the run and the options that pass them to the
 * program. Both uses take the path from the same helper, so the file checked is the file handed
 * over. The image processing step is the exception, as its description and record depend on a
 * kind.
 */
#include "postprocessing/vyr7/scanner_program_steps.h"

#include <boost/filesystem/operations.hpp>

#include "libs/serialization/archiver.h"
#include "postprocessing/detail/step_support.h"
#include "processing/utils/application.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/paths.h"

namespace Quarvel::Devices::VYR7::Postprocessing {

namespace fs = boost::filesystem;
namespace support = Libraries::Devices::Postprocessing::detail;
using Libraries::Basics::Exceptions::FilesystemException;

namespace {

// Only existence counts: a folder where a file is expected passes, and the other way round.
void requireExisting(const fs::path& path, Libraries::Basics::Exceptions::FilesystemExceptionCode code) {
    // exists follows links, so a link to nothing counts as missing. If the status cannot be
    // determined at all, for instance for lack of access rights, this overload throws boost's
    // filesystem_error instead of the exception with the given code.
    if (!fs::exists(path)) throw FilesystemException(code, path);
}

}  // namespace

// The members that do not differ between the classes but by the texts.
#define OV_SCANNER_PROGRAM_STEP_COMMON(Class, program)                                            \
    Class::Class() = default;                                                                     \
    Class::Class(const Class&) = default;                                                         \
    Class::~Class() = default;                                                                    \
    std::wstring Class::getProgramName() const { return program; }                                \
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> Class::clone() const { \
        return std::make_shared<Class>(*this);                                                    \
    }

// #Class turns the class name into text, so renaming a class also changes the first string given
// to LocalizableString. The text must be a string literal or another expression valid there.
#define OV_SCANNER_PROGRAM_STEP_DESCRIPTION(Class, text)                                        \
    ov::LocalizableString Class::getDescription() const {                                       \
        return ov::LocalizableString("Quarvel::Devices::VYR7::Postprocessing::" #Class, text); \
    }

// A record that holds only the external program step's record.
#define OV_SCANNER_PROGRAM_STEP_PLAIN_RECORD(Class)                                                \
    void Class::archive(ov::serialization::Archiver& archiver, std::int32_t) const {               \
        archiver.writeRecord<ExternalProgramProcessingStep>(*this);                                \
    }                                                                                              \
    void Class::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) {               \
        unarchiver.readRecord<ExternalProgramProcessingStep>(*this);                               \
    }

// Covers a step without data of its own. A step that gains a field needs the field record macro or
// handwritten functions instead, or the field would be lost on archiving.
#define OV_SCANNER_PROGRAM_STEP_PLAIN(Class, program, text) \
    OV_SCANNER_PROGRAM_STEP_COMMON(Class, program)          \
    OV_SCANNER_PROGRAM_STEP_DESCRIPTION(Class, text)        \
    OV_SCANNER_PROGRAM_STEP_PLAIN_RECORD(Class)

// A record that adds one field after the external program step's record.
#define OV_SCANNER_PROGRAM_STEP_FIELD_RECORD(Class, field)                           \
    void Class::archive(ov::serialization::Archiver& archiver, std::int32_t) const { \
        archiver.writeRecord<ExternalProgramProcessingStep>(*this);                  \
        archiver.write(field);                                                       \
    }                                                                                \
    void Class::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t) { \
        unarchiver.readRecord<ExternalProgramProcessingStep>(*this);                 \
        unarchiver.read(field);                                                      \
    }

// Each use defines all members of one class, so a class may appear in one of these lists only.
// Steps with an extra field combine the three smaller macros, and ProcessImagesStep takes just the
// common one.
OV_SCANNER_PROGRAM_STEP_PLAIN(BRDFFromLLSEncoderStep, L"KvBrdfEncode.exe", "BRDF from LLS fitting")
OV_SCANNER_PROGRAM_STEP_PLAIN(ComputeAlphamapStep, L"opacity_builder.exe", "Alpha map computation")
OV_SCANNER_PROGRAM_STEP_PLAIN(GeometricRegistrationStep, L"frame_locator.exe", "Sample holder detection")
OV_SCANNER_PROGRAM_STEP_PLAIN(ProcessPrescanStep, L"overview_prep.exe", "Prescan processing")
OV_SCANNER_PROGRAM_STEP_PLAIN(SurfaceTriangulationStep, L"point_mesher.exe", "Triangulate material surface")
OV_SCANNER_PROGRAM_STEP_PLAIN(SvbrdfEncoderStep, L"tw-svbrdfencode.exe", "SVBRDF model fitting")
OV_SCANNER_PROGRAM_STEP_PLAIN(TranslucencyEncoderStep, L"KvTranslucencyEncode.exe", "Volumetric model fitting")

OV_SCANNER_PROGRAM_STEP_COMMON(CarpaintEncoderStep, L"tw-cpaencode.exe")
OV_SCANNER_PROGRAM_STEP_DESCRIPTION(CarpaintEncoderStep, "Carpaint model fitting")
OV_SCANNER_PROGRAM_STEP_FIELD_RECORD(CarpaintEncoderStep, settingsFileName)

OV_SCANNER_PROGRAM_STEP_COMMON(CoatingEncoderStep, L"KvCoatingEncode.exe")
OV_SCANNER_PROGRAM_STEP_DESCRIPTION(CoatingEncoderStep, "Colored Coating fitting")
OV_SCANNER_PROGRAM_STEP_FIELD_RECORD(CoatingEncoderStep, substrateFileName)

OV_SCANNER_PROGRAM_STEP_COMMON(ComputeHeightmapStep, L"relief_builder.exe")
OV_SCANNER_PROGRAM_STEP_DESCRIPTION(ComputeHeightmapStep, "Height map computation")
OV_SCANNER_PROGRAM_STEP_FIELD_RECORD(ComputeHeightmapStep, extraPath)

OV_SCANNER_PROGRAM_STEP_COMMON(StructuredLightDecoderStep, L"stripe_decoder.exe")
OV_SCANNER_PROGRAM_STEP_DESCRIPTION(StructuredLightDecoderStep, "Decode structured light patterns")
OV_SCANNER_PROGRAM_STEP_FIELD_RECORD(StructuredLightDecoderStep, extraPath)

OV_SCANNER_PROGRAM_STEP_COMMON(ProcessImagesStep, L"capture_prep.exe")

#undef OV_SCANNER_PROGRAM_STEP_FIELD_RECORD
#undef OV_SCANNER_PROGRAM_STEP_PLAIN
#undef OV_SCANNER_PROGRAM_STEP_PLAIN_RECORD
#undef OV_SCANNER_PROGRAM_STEP_DESCRIPTION
#undef OV_SCANNER_PROGRAM_STEP_COMMON

// --- preconditions and options

void BRDFFromLLSEncoderStep::checkPreconditions() const {
    // Below the current folder, not the data root.
    requireExisting("./Data/VYR7/Postprocessing/RoughnessTables", Libraries::Basics::Exceptions::FolderNotFound);
    // The step's own check runs first, so a missing table folder is reported before anything the
    // base class would find.
    ExternalProgramProcessingStep::checkPreconditions();
}

// With an empty settingsFileName this names no file, only the Config folder, so both callers test
// for an empty name first.
fs::path CarpaintEncoderStep::getSettingsPath() const {
    return Libraries::Basics::relativeToDataRoot(L"Data/VYR7/Postprocessing/Config") /
           KORVELT::utils::toPath(settingsFileName);
}

void CarpaintEncoderStep::checkPreconditions() const {
    // The settings file is optional: an empty name means no check here and no option in
    // getArguments. The two conditions have to stay alike, or the program could be given a path
    // that was never checked.
    if (!settingsFileName.empty()) requireExisting(getSettingsPath(), Libraries::Basics::Exceptions::FileNotFound);
    ExternalProgramProcessingStep::checkPreconditions();
}

std::vector<std::wstring> CarpaintEncoderStep::getArguments() const {
    // The base class's arguments come first and the option is appended after them.
    std::vector<std::wstring> all = ExternalProgramProcessingStep::getArguments();
    // The quotes are part of the argument and keep a path with spaces together. The name
    // "a.settings" gives an option ending in Config/a.settings and a closing quote.
    if (!settingsFileName.empty()) all.push_back(L"--settings=\"" + support::genericText(getSettingsPath()) + L"\"");
    return all;
}

// The substrate name is joined to its own folder, Substrates rather than Config. As with the
// carpaint settings, an empty name would leave just the folder.
fs::path CoatingEncoderStep::getSubstratePath() const {
    return Libraries::Basics::relativeToDataRoot(L"Data/VYR7/Postprocessing/Substrates") /
           KORVELT::utils::toPath(substrateFileName);
}

void CoatingEncoderStep::checkPreconditions() const {
    // An empty name means that no substrate was chosen, which is valid. A name that is set must
    // exist, or the step fails here before the program is started with it.
    if (!substrateFileName.empty()) requireExisting(getSubstratePath(), Libraries::Basics::Exceptions::FileNotFound);
    ExternalProgramProcessingStep::checkPreconditions();
}

std::vector<std::wstring> CoatingEncoderStep::getArguments() const {
    std::vector<std::wstring> all = ExternalProgramProcessingStep::getArguments();
    // This is the same condition as in checkPreconditions. Existence is not tested again, so a
    // file deleted between the two calls is still passed on.
    if (!substrateFileName.empty())
        all.push_back(L"--substrate=\"" + support::genericText(getSubstratePath()) + L"\"");
    return all;
}

// The file name is fixed and no member takes part, so every translucency step uses the same
// settings.
fs::path TranslucencyEncoderStep::getSettingsPath() {
    return Libraries::Basics::relativeToDataRoot(L"Data/VYR7/Postprocessing/Config/translucency.vyr7.settings");
}

void TranslucencyEncoderStep::checkPreconditions() const {
    // There is no empty case here: the settings file is required for each run, unlike the optional
    // files of the carpaint and coating steps.
    requireExisting(getSettingsPath(), Libraries::Basics::Exceptions::FileNotFound);
    ExternalProgramProcessingStep::checkPreconditions();
}

std::vector<std::wstring> TranslucencyEncoderStep::getArguments() const {
    std::vector<std::wstring> all = ExternalProgramProcessingStep::getArguments();
    // The option is added unconditionally, matching the unconditional check above.
    all.push_back(L"--settings=\"" + support::genericText(getSettingsPath()) + L"\"");
    return all;
}

// --- the image processing step and its kinds

ov::LocalizableString ProcessImagesStep::getDescription() const {
    // This text stays for any kind without a case below, including a value from an archive that
    // this code does not list. A new kind therefore shows the general text until it gets its own
    // case.
    const char* text = "Image processing";
    switch (kind) {
        case Kind::Texture: text = "Texture image processing"; break;
        case Kind::Svbrdf: text = "SVBRDF image processing"; break;
        case Kind::Translucency: text = "Translucency image processing"; break;
        case Kind::Carpaint: text = "Carpaint image processing"; break;
        case Kind::OrangePeel: text = "Orange peel paint image processing"; break;
        default: break;
    }
    return ov::LocalizableString("Quarvel::Devices::VYR7::Postprocessing::ProcessImagesStep", text);
}

// The kind follows the base record, and reading relies on that order. The version argument is
// ignored, so the kind is written whatever version is passed.
void ProcessImagesStep::archive(ov::serialization::Archiver& archiver, std::int32_t) const {
    archiver.writeRecord<ExternalProgramProcessingStep>(*this);
    support::writeEnum(archiver, kind);
}

// The base record is read for every version. With version 2 the kind is then taken from the
// stream; with version 1 nothing more is read, since trying to would consume data that belongs to
// whatever comes next.
void ProcessImagesStep::unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version) {
    unarchiver.readRecord<ExternalProgramProcessingStep>(*this);
    // A version-1 record has no kind; the step keeps the one it was made with.
    if (version >= 2) kind = support::readEnum<Kind>(unarchiver);
}

}  // namespace Quarvel::Devices::VYR7::Postprocessing
