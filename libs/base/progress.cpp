/*
 * Carries progress, texts and cancel queries from working code through a chain of reporters to a
 * listener. Each derived reporter keeps its direct parent and the root, the first reporter in the
 * chain that is not derived. Texts and fractions climb parent by parent, so that each level can
 * add its prefix or rescale, while cancellation and the null test go straight to the root.
 * PartitionedProgress also holds a position, which nextStep() advances between the parts of the
 * work.
 */
#include "libs/base/progress.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// A NaN stays NaN: std::clamp would give an unspecified bound.
double clamp_fraction(double x) {
    // Without this test std::min(1.0, x) would return 1.0 for a NaN, and an undefined fraction
    // would look like finished work.
    if (std::isnan(x)) return x;
    return std::max(0.0, std::min(1.0, x));
}

}  // namespace

void ProgressListener::setActionText(const LocalizableString& text) { setActionText(text.untranslated()); }

bool Logger::isNull() const { return listener_ == nullptr; }

void Logger::log(const std::wstring& text) const {
    if (listener_ != nullptr) listener_->log(text);
}

// Both listener pointers come from one constructor argument, so this agrees with Logger::isNull;
// the second gives the wider interface without a cast.
bool Progress::isNull() const { return progressListener_ == nullptr; }

void Progress::log(const std::wstring& text) const {
    if (progressListener_ != nullptr) progressListener_->log(text);
}

bool Progress::wasCanceled() const { return progressListener_ != nullptr && progressListener_->wasCanceled(); }

void Progress::setProgress(double fraction) const {
    if (progressListener_ != nullptr) progressListener_->setProgress(clamp_fraction(fraction));
}

void Progress::setActionText(const LocalizableString& text) const {
    if (progressListener_ != nullptr) progressListener_->setActionText(text);
}

void Progress::setActionText(const std::wstring& text) const {
    if (progressListener_ != nullptr) progressListener_->setActionText(text);
}

DerivedProgress::DerivedProgress(const Progress& parent)
    : Progress(parent), root_(getRootProgress(parent)), parent_(&parent) {}

const Progress* DerivedProgress::getRootProgress(const Progress& progress) {
    // A derived parent already knows its root, so one step is enough at any depth.
    if (const auto* derived = dynamic_cast<const DerivedProgress*>(&progress)) return derived->root_;
    return &progress;
}

bool DerivedProgress::isNull() const { return root_->isNull(); }

bool DerivedProgress::wasCanceled() const { return root_->wasCanceled(); }

void DerivedProgress::log(const std::wstring& text) const {
    if (!root_->isNull()) parent_->log(text);
}

void DerivedProgress::setProgress(double fraction) const {
    if (!root_->isNull()) parent_->setProgress(fraction);
}

void DerivedProgress::setActionText(const LocalizableString& text) const {
    if (!root_->isNull()) parent_->setActionText(text);
}

void DerivedProgress::setActionText(const std::wstring& text) const {
    if (!root_->isNull()) parent_->setActionText(text);
}

// Null tells the subclasses to skip building strings and scaling when nobody listens.
const Progress* DerivedProgress::getParentProgress() const {
    return parent_ != nullptr && !root_->isNull() ? parent_ : nullptr;
}

ProgressPrefixer::ProgressPrefixer(const Progress& parent, const std::wstring& actionPrefix, const std::wstring& logPrefix)
    : DerivedProgress(parent), logPrefix_(logPrefix) {
    if (!actionPrefix.empty()) actionPrefix_ = LocalizableString(actionPrefix);
}

ProgressPrefixer::ProgressPrefixer(const Progress& parent, const LocalizableString& actionPrefix,
                                   const std::wstring& logPrefix)
    : DerivedProgress(parent), actionPrefix_(actionPrefix), logPrefix_(logPrefix) {}

void ProgressPrefixer::log(const std::wstring& text) const {
    const Progress* parent = getParentProgress();
    if (parent == nullptr) return;
    // Each piece keeps its line feed; a final line feed starts no empty piece.
    for (std::size_t start = 0; start < text.size();) {
        // With prefix "> ", the text "a\nb\n" makes two calls, "> a\n" and "> b\n"; an empty text
        // makes none.
        const std::size_t feed = text.find(L'\n', start);
        const std::size_t end = feed == std::wstring::npos ? text.size() : feed + 1;
        parent->log(logPrefix_ + text.substr(start, end - start));
        start = end;
    }
}

// The parent gets the text as it is without an action prefix, else "%1%%2%" over the prefix
// and the text (a nested string stays translatable; a wide text is a plain operand).
template <class Text>
void prefix_action_text(const Progress* parent, const std::optional<LocalizableString>& prefix, const Text& text) {
    if (parent == nullptr) return;
    if (!prefix) {
        parent->setActionText(text);
        return;
    }
    LocalizableString combined(nullptr, L"%1%%2%");
    // Nested prefixers wrap from the inside out: "B: " under a parent with "A: " turns "x" into
    // "B: x" and then "A: B: x".
    combined % *prefix % text;
    parent->setActionText(combined);
}

void ProgressPrefixer::setActionText(const LocalizableString& text) const {
    prefix_action_text(getParentProgress(), actionPrefix_, text);
}

void ProgressPrefixer::setActionText(const std::wstring& text) const {
    prefix_action_text(getParentProgress(), actionPrefix_, text);
}

SubProgress::SubProgress(const Progress& parent, double start, double end, const std::wstring& actionPrefix,
                         const std::wstring& logPrefix)
    : ProgressPrefixer(parent, actionPrefix, logPrefix), start_(start), width_(std::max(0.0, std::min(1.0, end - start))) {}

void SubProgress::setProgress(double fraction) const {
    // From 0.2 to 0.6 the width is 0.4, so a fraction of 0.5 reaches the parent as 0.4. An end
    // before the start gives width 0, and the start is reported throughout.
    if (const Progress* parent = getParentProgress()) parent->setProgress(clamp_fraction(fraction) * width_ + start_);
}

// Zero steps count as one, which keeps the division defined. stepWidth_ reads stepCount_, so that
// member must stay declared before it.
PartitionedProgress::PartitionedProgress(const Progress& parent, std::size_t steps, const std::wstring& actionPrefix,
                                         const std::wstring& logPrefix)
    : ProgressPrefixer(parent, actionPrefix, logPrefix),
      currentStep_(0),
      stepCount_(steps <= 1 ? 1 : steps),
      offset_(0),
      stepWidth_(1.0 / static_cast<double>(stepCount_)) {}

void PartitionedProgress::setProgress(double fraction) const {
    if (const Progress* parent = getParentProgress()) parent->setProgress(clamp_fraction(fraction) * stepWidth_ + offset_);
}

// With four steps the first call reports 0.25, and a fraction of 0.5 then gives 0.375. Past the
// last step, width 0 and offset 1 hold the result at 1 for further calls. In a null chain the step
// does not advance.
void PartitionedProgress::nextStep() {
    const Progress* parent = getParentProgress();
    if (parent == nullptr) return;
    ++currentStep_;
    if (currentStep_ >= stepCount_) {
        currentStep_ = stepCount_;
        stepWidth_ = 0;
        offset_ = 1;
    } else {
        // Dividing anew, instead of adding stepWidth_ each time, keeps rounding errors from piling
        // up.
        offset_ = static_cast<double>(currentStep_) / static_cast<double>(stepCount_);
    }
    parent->setProgress(offset_);
}

}  // namespace ov
