// The processing library's progress reporting: listener interfaces that add a thread-count
// query and, for parallel work, progress increments to the base library's listener; light
// reporters handed to the work by constant reference; and listener proxies that map a
// sub-task's 0..1 into a slice of their parent's range, prefix its texts, or turn the progress
// of work items running in parallel into increments of one shared total.
//
// Proxies never own their parent: it must outlive them and must not be null (ProxyProgress
// never builds a proxy on a null parent).
#pragma once

#include <atomic>
#include <optional>
#include <type_traits>
#include <string>
#include <utility>

#include <boost/format/format_fwd.hpp>

#include "libs/base/localizable_string.h"
#include "libs/base/progress.h"
#include "processing/utils/thread_count.h"

namespace KORVELT::utils {

class ProgressListener : public ov::ProgressListener {
public:
    // Worker threads, and their priority, that the work below this listener may use.
    virtual ThreadCount getThreadCount() = 0;

    // The object's text goes to log / the wide-text setActionText. Boost.Format's errors (too
    // few arguments fed, for example) escape before the listener is called.
    void logFormatted(const boost::wformat& format);
    void setActionTextFormatted(const boost::wformat& format);
};

class IncrementableProgressListener : public ProgressListener {
public:
    // Adds delta to the progress; may be called from several threads at once.
    virtual void increment(double delta) = 0;
};

// A reporter over a listener that may be null; it does not own the listener. Every operation
// forwards unchanged (no clamping at this level) or does nothing without a listener.
class Progress {
public:
    explicit Progress(ProgressListener* listener = nullptr) : listener(listener) {}

    virtual bool wasCanceled() const;
    virtual void setProgress(double fraction) const;
    virtual void setActionText(const ov::LocalizableString& text) const;
    virtual void setActionText(const std::wstring& text) const;
    virtual void log(const std::wstring& text) const;

    // The listener's answer, or ThreadCount::hardware() without a listener.
    ThreadCount getThreadCount() const;

    ProgressListener* getListener() const { return listener; }

protected:
    Progress(const Progress&) = default;
    Progress& operator=(const Progress&) = default;

    ProgressListener* listener;
};

class IncrementableProgressBase : public Progress {
public:
    explicit IncrementableProgressBase(IncrementableProgressListener* listener = nullptr);

    // The listener as an incrementable one; null without a listener.
    IncrementableProgressListener* getIncrementableListener() const;

protected:
    IncrementableProgressBase(const IncrementableProgressBase&) = default;
    IncrementableProgressBase& operator=(const IncrementableProgressBase&) = default;
};

// Maps [0, 1] onto [start, end] of the parent and puts prefixes before texts and log lines.
class SubProgressListenerProxy : public ProgressListener {
public:
    SubProgressListenerProxy(ProgressListener* parent, double start, double end, std::wstring actionPrefix,
                             std::wstring logPrefix);

    void log(const std::wstring& text) override;
    bool wasCanceled() override;
    void setProgress(double fraction) override;
    void setActionText(const ov::LocalizableString& text) override;
    void setActionText(const std::wstring& text) override;
    ThreadCount getThreadCount() override;

protected:
    ProgressListener* parent;
    double start;
    double end;
    std::wstring actionPrefix;
    std::wstring logPrefix;
};

// Makes a plain parent accept increments from several threads; the running total is kept here.
class IncrementableProgressListenerProxy : public IncrementableProgressListener {
public:
    explicit IncrementableProgressListenerProxy(ProgressListener* parent);

    void log(const std::wstring& text) override;
    bool wasCanceled() override;
    void setProgress(double fraction) override;
    void setActionText(const ov::LocalizableString& text) override;
    void setActionText(const std::wstring& text) override;
    ThreadCount getThreadCount() override;
    void increment(double delta) override;

private:
    ProgressListener* parent;
    std::atomic<double> value{0.0};
};

// One of several work items running in parallel: its own 0..1 reaches the incrementable parent
// as increments scaled by the item's width, so items of width 1/N add up to 1.
class IncrementingSubProgressListenerProxy : public SubProgressListenerProxy, public IncrementableProgressListener {
public:
    IncrementingSubProgressListenerProxy(IncrementableProgressListener* parent, double width,
                                         std::wstring actionPrefix, std::wstring logPrefix);

    void log(const std::wstring& text) override;
    bool wasCanceled() override;
    void setProgress(double fraction) override;
    void setActionText(const ov::LocalizableString& text) override;
    void setActionText(const std::wstring& text) override;
    ThreadCount getThreadCount() override;
    void increment(double delta) override;

private:
    IncrementableProgressListener* incrementableParent;
    std::atomic<double> value{0.0};
};

namespace detail {

// The listener a reporter base stores for a proxy: through the incrementable base when the
// reporter is an incrementable one (the proxy may have two listener bases).
template <class Base, class Proxy>
auto reporterListener(Proxy& proxy) {
    if constexpr (std::is_same_v<Base, IncrementableProgressBase>)
        return static_cast<IncrementableProgressListener*>(&proxy);
    else
        return static_cast<ProgressListener*>(&proxy);
}

}  // namespace detail

// A reporter that holds its own proxy: made from a parent listener and the proxy's remaining
// arguments. Over a null parent no proxy is made and the reporter is a null reporter. The
// reporter points into itself, so it is neither copied nor moved.
template <class Proxy, class Base>
class ProxyProgress : public Base {
public:
    template <class Parent, class... Args>
    explicit ProxyProgress(Parent* parent, Args&&... args) : Base(nullptr) {
        if (parent != nullptr) {
            proxy_.emplace(parent, std::forward<Args>(args)...);
            this->listener = detail::reporterListener<Base>(*proxy_);
        }
    }
    ProxyProgress(const ProxyProgress&) = delete;
    ProxyProgress& operator=(const ProxyProgress&) = delete;

private:
    std::optional<Proxy> proxy_;
};

using SubProgress = ProxyProgress<SubProgressListenerProxy, Progress>;
using IncrementableProgress = ProxyProgress<IncrementableProgressListenerProxy, IncrementableProgressBase>;
using IncrementingSubProgress = ProxyProgress<IncrementingSubProgressListenerProxy, IncrementableProgressBase>;

}  // namespace KORVELT::utils
