// Arbitrary program output lines through the external program steps' line handling, decoded as
// the process runner decodes them. A line either sets the progress and then the action text, or
// is logged exactly as it came; nothing else may happen and nothing may escape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "postprocessing/external_program_step.h"
#include "processing/utils/exceptions.h"
#include "processing/utils/progress.h"

namespace {

class Recording : public KORVELT::utils::ProgressListener {
public:
    bool wasCanceled() override { return false; }
    void setProgress(double) override { calls.push_back(L"progress"); }
    void setActionText(const ov::LocalizableString&) override { calls.push_back(L"action"); }
    void setActionText(const std::wstring&) override { calls.push_back(L"action"); }
    void log(const std::wstring& text) override { calls.push_back(L"log " + text); }
    KORVELT::utils::ThreadCount getThreadCount() override { return KORVELT::utils::ThreadCount::hardware(); }

    std::vector<std::wstring> calls;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::erase(bytes, '\r');
    std::erase(bytes, '\n');
    const std::wstring line = Libraries::Basics::utf8ToWString(bytes);
    Recording recording;
    Libraries::Devices::Postprocessing::ExternalProgramProcessingStep::handleOutputLine(
        line, KORVELT::utils::Progress(&recording));
    const bool applied = recording.calls == std::vector<std::wstring>{L"progress", L"action"};
    const bool logged = recording.calls == std::vector<std::wstring>{L"log " + line};
    if (!applied && !logged) std::abort();
    return 0;
}
