// The step library's own exception: a code from a fixed table, a subject (the failing step's
// description, a node or a job name), an optional detail and an exit code. The message is
// composed once, at construction: the code's text, then " (" detail ")" when there is a detail.
#pragma once

#include <cstdint>
#include <string>

#include "processing/utils/exceptions.h"

namespace Libraries::Devices::Postprocessing {

enum PostprocessingExceptionCode : std::int32_t {
    StepNotStarted = 0,
    StepCrashed = 1,
    StepExitedWithError = 2,
    StepAborted = 3,
    ServerNotAvailable = 4,
    JobNotFound = 5,
    JobNotQueued = 6,
    JobNotProcessedOnNode = 7,
    JobNotStopped = 8,
    JobNotDeleted = 9,
};

class PostprocessingException : public Libraries::Basics::Exceptions::UserException<PostprocessingExceptionCode> {
public:
    PostprocessingException(PostprocessingExceptionCode code, const std::wstring& subject, const std::wstring& detail);
    // The detail is UTF-8; text that is not valid UTF-8 is widened byte by byte.
    PostprocessingException(PostprocessingExceptionCode code, const std::wstring& subject, const std::string& detail);

    // The code's text with its placeholder filled (the exit code, or the subject for codes 7
    // and 9); "Postprocessing exception <code>" for a code outside the table. Named apart from
    // getMessage, which returns the composed message.
    std::wstring getCodeText() const;

    const std::wstring& getSubject() const { return subject; }
    std::int32_t getExitCode() const { return exitCode; }

private:
    void composeMessage();

    std::wstring subject;
    std::int32_t exitCode = 0;
};

}  // namespace Libraries::Devices::Postprocessing
