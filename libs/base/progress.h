// Progress, action texts, log lines and cancellation of long operations, reported without
// knowing who listens. The receiver implements LoggingListener or ProgressListener; the work
// receives lightweight reporters by constant reference. Derived reporters map a sub-task's
// progress into part of their parent's range and decorate its texts. A reporter without a
// listener is a null reporter: every call does nothing and cancellation is never signalled.
// Reporters never own their listener or parent: the caller keeps both alive.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "libs/base/localizable_string.h"

namespace ov {

class LoggingListener {
public:
    virtual ~LoggingListener() = default;
    virtual void log(const std::wstring& text) = 0;
};

class ProgressListener : public LoggingListener {
public:
    virtual bool wasCanceled() = 0;
    virtual void setProgress(double fraction) = 0;
    // By default the untranslated text goes to the wide-text form; listeners that show
    // translated texts override this.
    virtual void setActionText(const LocalizableString& text);
    virtual void setActionText(const std::wstring& text) = 0;
};

class Logger {
public:
    Logger(LoggingListener* listener = nullptr) : listener_(listener) {}
    virtual bool isNull() const;
    virtual void log(const std::wstring& text) const;

protected:
    Logger(const Logger&) = default;
    Logger& operator=(const Logger&) = default;

    LoggingListener* listener_;
};

class Progress : public Logger {
public:
    Progress(ProgressListener* listener = nullptr) : Logger(listener), progressListener_(listener) {}
    bool isNull() const override;
    void log(const std::wstring& text) const override;
    virtual bool wasCanceled() const;
    // Passes the fraction on limited to [0, 1]; a value that is not a number passes unchanged.
    virtual void setProgress(double fraction) const;
    virtual void setActionText(const LocalizableString& text) const;
    virtual void setActionText(const std::wstring& text) const;

protected:
    Progress(const Progress&) = default;
    Progress& operator=(const Progress&) = default;

    ProgressListener* progressListener_;
};

// Asks the outermost reporter about cancellation and forwards the rest to its parent, unless
// the outermost reporter is a null reporter.
class DerivedProgress : public Progress {
public:
    bool isNull() const override;
    void log(const std::wstring& text) const override;
    bool wasCanceled() const override;
    void setProgress(double fraction) const override;
    void setActionText(const LocalizableString& text) const override;
    void setActionText(const std::wstring& text) const override;

protected:
    explicit DerivedProgress(const Progress& parent);
    DerivedProgress(const DerivedProgress&) = default;

    virtual const Progress* getParentProgress() const;  // null when the chain is null
    static const Progress* getRootProgress(const Progress& progress);

    const Progress* root_;
    const Progress* parent_;
};

// Puts a prefix before every logged line and before the action text.
class ProgressPrefixer : public DerivedProgress {
public:
    // An empty action prefix sets none.
    ProgressPrefixer(const Progress& parent, const std::wstring& actionPrefix, const std::wstring& logPrefix);
    ProgressPrefixer(const Progress& parent, const LocalizableString& actionPrefix, const std::wstring& logPrefix);

    void log(const std::wstring& text) const override;
    void setActionText(const LocalizableString& text) const override;
    void setActionText(const std::wstring& text) const override;

protected:
    ProgressPrefixer(const ProgressPrefixer&) = default;

    std::optional<LocalizableString> actionPrefix_;
    std::wstring logPrefix_;
};

// Maps [0, 1] onto [start, end] of the parent.
class SubProgress : public ProgressPrefixer {
public:
    SubProgress(const Progress& parent, double start, double end, const std::wstring& actionPrefix = {},
                const std::wstring& logPrefix = {});
    void setProgress(double fraction) const override;

private:
    double start_;
    double width_;  // end - start, limited to [0, 1]
};

// Splits the parent's range into equal steps; nextStep() moves to the next one.
class PartitionedProgress : public ProgressPrefixer {
public:
    PartitionedProgress(const Progress& parent, std::size_t steps, const std::wstring& actionPrefix = {},
                        const std::wstring& logPrefix = {});
    void setProgress(double fraction) const override;
    void nextStep();
    std::size_t getCurrentStep() const { return currentStep_; }

private:
    std::size_t currentStep_;
    std::size_t stepCount_;
    double offset_;
    double stepWidth_;
};

}  // namespace ov
