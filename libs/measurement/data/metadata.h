// Measurement metadata: the spectral correction mode, the fixed principal record every
// measurement has, the open list of option entries a producer attaches, and the correction
// mode as an option entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/not_null.h"
#include "libs/measurement/data/multiple_choice_option.h"
#include "libs/options/date_time_text.h"
#include "libs/options/option.h"

namespace ov::measurement {

enum class SpectralCorrectionMode : std::int32_t {
    None = 0,
    ZR98 = 1,
};

namespace metadata {

// A system-clock time point in 64-bit ticks of 100 ns since 1970-01-01 UTC.
using time_point = ov::options::DateTime;

class PrincipalMetadata {
public:
    PrincipalMetadata() = default;
    PrincipalMetadata(std::wstring name, time_point dateTime, SpectralCorrectionMode correctionMode)
        : name(std::move(name)), dateTime(dateTime), correctionMode(correctionMode) {}

    std::wstring getName() const { return name; }
    void setName(const std::wstring& newName) { name = newName; }
    const time_point& getDateTime() const { return dateTime; }
    void setDateTime(const time_point& newDateTime) { dateTime = newDateTime; }
    SpectralCorrectionMode getCorrectionMode() const { return correctionMode; }
    // Any value is kept, also one outside the enumeration.
    void setCorrectionMode(SpectralCorrectionMode mode) { correctionMode = mode; }

private:
    std::wstring name;
    time_point dateTime{};
    SpectralCorrectionMode correctionMode = SpectralCorrectionMode::None;
};

// Copies share their entries; append always stores a fresh clone.
class ExtendedMetadata {
public:
    using Entry = ov::not_null<std::shared_ptr<ov::options::Option>>;
    using container = std::vector<Entry>;
    using iterator = container::iterator;
    using const_iterator = container::const_iterator;

    void append(const ov::options::Option& option) { entries.push_back(option.clone()); }
    void clear() { entries.clear(); }
    bool empty() const { return entries.empty(); }
    std::uint64_t size() const { return entries.size(); }

    iterator begin() { return entries.begin(); }
    iterator end() { return entries.end(); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }

private:
    container entries;
};

// The correction mode as an option entry: choices None and ZR98, text form the choice index.
class CorrectionMode : public ov::options::MultipleChoiceOption<SpectralCorrectionMode> {
public:
    CorrectionMode();
    // A mode that is not one of the choices leaves the option without a selection.
    explicit CorrectionMode(SpectralCorrectionMode mode);

    LocalizableString getName() const override;
    LocalizableString getGroup() const override;
    ov::not_null<std::shared_ptr<ov::options::Option>> clone() const override;

protected:
    LocalizableString getValueString(const SpectralCorrectionMode& mode) const override;
};

}  // namespace metadata
}  // namespace ov::measurement
