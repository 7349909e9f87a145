// The appearance scanner's processing programs, one step class each: image processing, pattern
// decoding, triangulation, height and alpha maps, sample-holder detection and the model
// encoders. Each fixes its program's file name (in the application folder) and its description;
// a few add a field, an option or a precondition on a data file. Everything else (the command
// line, the progress lines, the failures, the summary line) is the external program step's.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "postprocessing/external_program_step.h"

namespace Quarvel::Devices::VYR7::Postprocessing {

// The members every scanner program step declares; the version is that of its record.
#define OV_SCANNER_PROGRAM_STEP(Class, version)                                                       \
public:                                                                                              \
    static constexpr std::int32_t archiveVersion = version;                                          \
    Class();                                                                                         \
    Class(const Class&);                                                                             \
    ~Class() override;                                                                               \
    ov::LocalizableString getDescription() const override;                                           \
    std::wstring getProgramName() const override;                                                    \
    std::shared_ptr<KORVELT::measurement::postprocessing::ProcessingStep> clone() const override;    \
    void archive(ov::serialization::Archiver& archiver, std::int32_t version_) const;                \
    void unarchive(ov::serialization::Unarchiver& unarchiver, std::int32_t version_)

using Libraries::Devices::Postprocessing::ExternalProgramProcessingStep;

// "KvBrdfEncode.exe"; needs the folder "./Data/VYR7/Postprocessing/RoughnessTables" below the
// current folder (FilesystemException FolderNotFound).
class BRDFFromLLSEncoderStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(BRDFFromLLSEncoderStep, 1);
    void checkPreconditions() const override;
};

// "tw-cpaencode.exe"; a named settings file of the configuration data folder must exist and is
// passed as "--settings=\"<path>\"".
class CarpaintEncoderStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(CarpaintEncoderStep, 1);
    void checkPreconditions() const override;
    std::vector<std::wstring> getArguments() const override;
    boost::filesystem::path getSettingsPath() const;

    std::wstring settingsFileName;  // empty: none
};

// "KvCoatingEncode.exe"; a named substrate file of the substrate data folder must exist and is
// passed as "--substrate=\"<path>\"".
class CoatingEncoderStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(CoatingEncoderStep, 1);
    void checkPreconditions() const override;
    std::vector<std::wstring> getArguments() const override;
    boost::filesystem::path getSubstratePath() const;

    std::wstring substrateFileName;  // empty: none
};

class ComputeAlphamapStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(ComputeAlphamapStep, 1);
};

class ComputeHeightmapStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(ComputeHeightmapStep, 1);
    boost::filesystem::path extraPath;  // stored, copied and archived only
};

class GeometricRegistrationStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(GeometricRegistrationStep, 1);
};

class ProcessImagesStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(ProcessImagesStep, 2);

    // Chooses the description; values outside the enumerators describe "Image processing".
    enum class Kind : std::int32_t {
        Texture = 0,
        Svbrdf = 1,
        Translucency = 2,
        Carpaint = 3,
        OrangePeel = 4,
        Generic = 5,
    };
    Kind kind = Kind::Generic;
};

class ProcessPrescanStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(ProcessPrescanStep, 1);
};

class StructuredLightDecoderStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(StructuredLightDecoderStep, 1);
    boost::filesystem::path extraPath;  // stored, copied and archived only
};

class SurfaceTriangulationStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(SurfaceTriangulationStep, 1);
};

class SvbrdfEncoderStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(SvbrdfEncoderStep, 1);
};

// "KvTranslucencyEncode.exe"; the translucency settings file of the configuration data folder
// must exist and is always passed as "--settings=\"<path>\"".
class TranslucencyEncoderStep : public ExternalProgramProcessingStep {
    OV_SCANNER_PROGRAM_STEP(TranslucencyEncoderStep, 1);
    void checkPreconditions() const override;
    std::vector<std::wstring> getArguments() const override;
    static boost::filesystem::path getSettingsPath();
};

#undef OV_SCANNER_PROGRAM_STEP

}  // namespace Quarvel::Devices::VYR7::Postprocessing
