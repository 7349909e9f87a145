// The record in which background work publishes a failure on a signal: the receiver sees the
// exception and, during the publication, may ask the sender to stop.
#pragma once

#include <exception>
#include <memory>

namespace Libraries::Control::Messages {

class ErrorMessage {
public:
    // The details object is whatever the sender wants to pass along; the receiver must know it.
    ErrorMessage(std::exception_ptr exception, bool cancellable, bool extraOption, std::shared_ptr<void> details)
        : exception(std::move(exception)), cancellable(cancellable), extraOption(extraOption), details(std::move(details)) {}

    std::exception_ptr exception;
    bool cancellable;
    bool cancelRequested = false;
    bool extraOption;
    bool extraOptionChosen = false;
    std::shared_ptr<void> details;
};

using ErrorMessagePtr = std::shared_ptr<ErrorMessage>;

}  // namespace Libraries::Control::Messages
