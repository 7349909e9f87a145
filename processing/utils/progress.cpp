/*
 * Passes cancellation, texts, log lines and progress from reporters to listeners, with proxies in
 * between that rescale, prefix or add up what they receive. Progress tolerates a missing listener,
 * while the proxies use their parent unchecked. For parallel work, each
 * IncrementingSubProgressListenerProxy turns its item's fraction into a scaled delta, and an
 * IncrementableProgressListenerProxy adds the deltas to one atomic total that it reports to a
 * plain listener. Only the totals are atomic: the parent is called without a lock on whichever
 * thread reports, so it must cope with concurrent calls.
 */
#include "processing/utils/progress.h"

#include <algorithm>

#include <boost/format.hpp>

namespace KORVELT::utils {

namespace {

// Limits to [0, 1]; a value that is not a number passes unchanged.
double clampFraction(double x) {
    if (x < 0.0) return 0.0;
    if (x > 1.0) return 1.0;
    return x;
}

void atomicAdd(std::atomic<double>& value, double delta) {
    double old = value.load();
    // A failed exchange loads the current value into old, so the next try adds to the newest total
    // and no concurrent delta is lost.
    while (!value.compare_exchange_weak(old, old + delta)) {
    }
}

// Every piece keeps its line feed; a text ending in one gives no empty last piece.
void logPieces(ProgressListener& parent, const std::wstring& prefix, const std::wstring& text) {
    std::size_t a = 0;
    while (a < text.size()) {
        const std::size_t lf = text.find(L'\n', a);
        // With the prefix "> ", a text of "a", line feed, "b" reaches the parent as two log calls,
        // each with its own prefix. An empty text makes no call.
        const std::size_t end = lf == std::wstring::npos ? text.size() : lf + 1;
        parent.log(prefix + text.substr(a, end - a));
        a = end;
    }
}

// The result is still a LocalizableString, so the parent's overload for localizable text receives
// it.
ov::LocalizableString prefixed(const std::wstring& prefix, const ov::LocalizableString& text) {
    ov::LocalizableString result(nullptr, L"%1%%2%");
    result % prefix % text;
    return result;
}

}  // namespace

void ProgressListener::logFormatted(const boost::wformat& format) {
    const std::wstring text = format.str();
    log(text);
}

void ProgressListener::setActionTextFormatted(const boost::wformat& format) {
    const std::wstring text = format.str();
    setActionText(text);
}

// Work without a listener is never cancelled.
bool Progress::wasCanceled() const { return listener != nullptr && listener->wasCanceled(); }

void Progress::setProgress(double fraction) const {
    if (listener != nullptr) listener->setProgress(fraction);
}

void Progress::setActionText(const ov::LocalizableString& text) const {
    if (listener != nullptr) listener->setActionText(text);
}

void Progress::setActionText(const std::wstring& text) const {
    if (listener != nullptr) listener->setActionText(text);
}

void Progress::log(const std::wstring& text) const {
    if (listener != nullptr) listener->log(text);
}

ThreadCount Progress::getThreadCount() const {
    return listener != nullptr ? listener->getThreadCount() : ThreadCount::hardware();
}

IncrementableProgressBase::IncrementableProgressBase(IncrementableProgressListener* listener) : Progress(listener) {}

// The base keeps only a ProgressListener pointer, so the incrementable interface is recovered at
// run time from the listener set at that moment.
IncrementableProgressListener* IncrementableProgressBase::getIncrementableListener() const {
    return dynamic_cast<IncrementableProgressListener*>(listener);
}

SubProgressListenerProxy::SubProgressListenerProxy(ProgressListener* parent_, double start_, double end_,
                                                   std::wstring actionPrefix_, std::wstring logPrefix_)
    : parent(parent_), start(start_), end(end_), actionPrefix(std::move(actionPrefix_)),
      logPrefix(std::move(logPrefix_)) {}

void SubProgressListenerProxy::log(const std::wstring& text) { logPieces(*parent, logPrefix, text); }
bool SubProgressListenerProxy::wasCanceled() { return parent->wasCanceled(); }
void SubProgressListenerProxy::setProgress(double fraction) {
    // In a slice from 0.2 to 0.6, a fraction of 0.5 becomes 0.4, and 1.5 is limited to 1 and
    // becomes 0.6.
    parent->setProgress(start + (end - start) * clampFraction(fraction));
}
void SubProgressListenerProxy::setActionText(const ov::LocalizableString& text) {
    parent->setActionText(prefixed(actionPrefix, text));
}
void SubProgressListenerProxy::setActionText(const std::wstring& text) { parent->setActionText(actionPrefix + text); }
ThreadCount SubProgressListenerProxy::getThreadCount() { return parent->getThreadCount(); }

IncrementableProgressListenerProxy::IncrementableProgressListenerProxy(ProgressListener* parent_) : parent(parent_) {}

void IncrementableProgressListenerProxy::log(const std::wstring& text) { parent->log(text); }
bool IncrementableProgressListenerProxy::wasCanceled() { return parent->wasCanceled(); }
void IncrementableProgressListenerProxy::setProgress(double fraction) {
    // Replaces the total, including increments already added: a total of 0.5, then
    // setProgress(0.2) and increment(0.1), ends at 0.3.
    value.exchange(fraction);
    parent->setProgress(value.load());
}
void IncrementableProgressListenerProxy::setActionText(const ov::LocalizableString& text) {
    parent->setActionText(text);
}
void IncrementableProgressListenerProxy::setActionText(const std::wstring& text) { parent->setActionText(text); }
ThreadCount IncrementableProgressListenerProxy::getThreadCount() { return parent->getThreadCount(); }
void IncrementableProgressListenerProxy::increment(double delta) {
    atomicAdd(value, delta);
    // The total read here may already include another thread's delta. It is passed on without
    // limiting it to 1.
    parent->setProgress(value.load());
}

// The base class gets the slice from 0 to width, so end - start is the item's width. The parent is
// kept a second time under its own type because the base's pointer offers no increment.
IncrementingSubProgressListenerProxy::IncrementingSubProgressListenerProxy(IncrementableProgressListener* parent_,
                                                                           double width, std::wstring actionPrefix_,
                                                                           std::wstring logPrefix_)
    : SubProgressListenerProxy(parent_, 0.0, width, std::move(actionPrefix_), std::move(logPrefix_)),
      incrementableParent(parent_) {}

// Both base classes declare the listener functions, so each is overridden here once for both. The
// qualified call picks the prefixing version; an unqualified one would call itself forever.
void IncrementingSubProgressListenerProxy::log(const std::wstring& text) { SubProgressListenerProxy::log(text); }
bool IncrementingSubProgressListenerProxy::wasCanceled() { return parent->wasCanceled(); }
void IncrementingSubProgressListenerProxy::setProgress(double fraction) {
    const double c = clampFraction(fraction);
    // The exchange hands every caller the fraction it replaced, so the deltas add up to the latest
    // one even across threads. With a width of 0.25, reports of 0.4 and then 0.6 send 0.1 and
    // 0.05; a step back sends a negative increment.
    const double old = value.exchange(c);
    incrementableParent->increment((end - start) * (c - old));
}
void IncrementingSubProgressListenerProxy::setActionText(const ov::LocalizableString& text) {
    SubProgressListenerProxy::setActionText(text);
}
void IncrementingSubProgressListenerProxy::setActionText(const std::wstring& text) {
    SubProgressListenerProxy::setActionText(text);
}
ThreadCount IncrementingSubProgressListenerProxy::getThreadCount() { return parent->getThreadCount(); }
void IncrementingSubProgressListenerProxy::increment(double delta) {
    // Recording the delta keeps a later setProgress consistent: after increment(0.3),
    // setProgress(1) sends only the remaining 0.7 of the width.
    atomicAdd(value, delta);
    incrementableParent->increment((end - start) * delta);
}

}  // namespace KORVELT::utils
