#include "postprocessing/postprocessing_exception.h"

namespace Libraries::Devices::Postprocessing {

PostprocessingException::PostprocessingException(PostprocessingExceptionCode code_, const std::wstring& subject_,
                                                 const std::wstring& detail_)
    : UserException(code_), subject(subject_) {
    detail = detail_;
    composeMessage();
}

PostprocessingException::PostprocessingException(PostprocessingExceptionCode code_, const std::wstring& subject_,
                                                 const std::string& detail_)
    : UserException(code_), subject(subject_) {
    setDetail(detail_);
    composeMessage();
}

std::wstring PostprocessingException::getCodeText() const {
    switch (static_cast<std::uint32_t>(code)) {
        case StepNotStarted: return L"The postprocessing step could not be started";
        case StepCrashed: return L"The postprocessing step crashed";
        case StepExitedWithError:
            return L"The postprocessing step exited with error code " + std::to_wstring(exitCode);
        case StepAborted: return L"The postprocessing step was aborted by the user";
        case ServerNotAvailable: return L"The distribution server is not available";
        case JobNotFound: return L"The distributed processing job could not be found";
        case JobNotQueued: return L"The job could not be queued for distributed processing";
        case JobNotProcessedOnNode: return L"The job cannot be processed on node \"" + subject + L"\"";
        case JobNotStopped: return L"The distributed processing job could not be stopped";
        case JobNotDeleted:
            if (subject.empty()) return L"The distributed processing job could not be deleted";
            return L"The distributed processing job \"" + subject + L"\" could not be deleted";
        default: return L"Postprocessing exception " + std::to_wstring(static_cast<std::int32_t>(code));
    }
}

void PostprocessingException::composeMessage() {
    std::wstring text = getCodeText();
    if (!detail.empty()) text += L" (" + detail + L")";
    setMessage(text);
}

}  // namespace Libraries::Devices::Postprocessing
