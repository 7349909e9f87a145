/*
 * Checks that metadata entries survive being written as text and name/value pairs and read back.
 * getNameValue() writes an entry as a pair, and tryAssign() takes a pair or another entry and
 * reports whether it accepted it. Two outcomes are kept apart: a refusal, which leaves the target
 * as it was, and an acceptance that may still leave the entry without a valid value. The targeting
 * image tests build their binary block by hand, so that blocks of the wrong length can be tried
 * too.
 */
#include "libs/measurement/data/metadata.h"

#include <gtest/gtest.h>

#include <limits>

#include "libs/base/base64.h"
#include "libs/measurement/data/pendrulo_metadata.h"
#include "libs/measurement/data/targeting_image.h"
#include "libs/measurement/data/texture_scale_entry.h"

namespace {

namespace m = ov::measurement;
namespace md = ov::measurement::metadata;
using ov::options::OptionNameValue;

// --- correction mode

TEST(CorrectionMode, WithoutSelection) {
    const md::CorrectionMode mode;
    EXPECT_FALSE(mode.hasValidValue());
    EXPECT_EQ(mode.getValue().untranslated(), L"");
    EXPECT_EQ(mode.getNameValue(), (OptionNameValue{L"Correction/Correction Mode", L""}));
    // The fallback choice is None even though nothing is selected, so None alone does not tell an
    // unset entry from a chosen None; hasValidValue() does.
    EXPECT_EQ(mode.getSelectedChoice(), m::SpectralCorrectionMode::None);
    EXPECT_EQ(mode.getChoices(), (std::vector<m::SpectralCorrectionMode>{m::SpectralCorrectionMode::None,
                                                                          m::SpectralCorrectionMode::ZR98}));
    EXPECT_EQ(mode.getGroup().context(), "ov::measurement::metadata::CorrectionMode");
}

TEST(CorrectionMode, SelectedMode) {
    const md::CorrectionMode mode(m::SpectralCorrectionMode::ZR98);
    EXPECT_EQ(mode.getValue().untranslated(), L"ZR98");
    // The pair holds a number, not the label: ZR98, second in getChoices(), is written as "1",
    // while the display text is "ZR98".
    EXPECT_EQ(mode.getNameValue(), (OptionNameValue{L"Correction/Correction Mode", L"1"}));
    // 7 is not among the choices, so construction succeeds but leaves the entry without a valid
    // value.
    const md::CorrectionMode other(static_cast<m::SpectralCorrectionMode>(7));
    EXPECT_FALSE(other.hasValidValue());
}

TEST(CorrectionMode, NameValueAssignment) {
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        bool accepted;
        bool selected;
    };
    // A leading space and plus sign are tolerated, so " +1" reads as 1. "2" lies past the two
    // choices and is refused. An empty value is accepted and clears the selection, which is how an
    // unset entry is read back. The name must match exactly, including its case.
    const Case cases[] = {
        {L"Correction/Correction Mode", L"0", true, true},   {L"Correction/Correction Mode", L" +1", true, true},
        {L"Correction/Correction Mode", L"2", false, true},  {L"Correction/Correction Mode", L"x", false, true},
        {L"Correction/Correction Mode", L"", true, false},   {L"Correction/Other", L"0", false, true},
        {L"correction/correction mode", L"0", false, true},
    };
    for (const auto& c : cases) {
        // Starting from a selected mode makes a refusal observable: if a rejected text cleared the
        // entry first, hasValidValue() would turn false.
        md::CorrectionMode mode(m::SpectralCorrectionMode::ZR98);
        EXPECT_EQ(mode.tryAssign(OptionNameValue{c.name, c.value}), c.accepted) << c.value;
        EXPECT_EQ(mode.hasValidValue(), c.selected) << c.value;
    }
}

TEST(CorrectionMode, ClonesAreIndependentAndEqual) {
    md::CorrectionMode mode(m::SpectralCorrectionMode::ZR98);
    const auto clone = mode.clone();
    EXPECT_TRUE(clone->isSameValue(mode));
    // Changing the original must not reach the clone, which still holds ZR98 and can restore it
    // below.
    mode.setValue(m::SpectralCorrectionMode::None);
    EXPECT_FALSE(clone->isSameValue(mode));
    EXPECT_TRUE(mode.tryAssign(*clone));
    EXPECT_EQ(mode.getSelectedChoice(), m::SpectralCorrectionMode::ZR98);
}

TEST(ExtendedMetadata, AppendStoresIndependentClones) {
    md::ExtendedMetadata metadata;
    EXPECT_TRUE(metadata.empty());
    EXPECT_EQ(metadata.size(), 0u);
    EXPECT_EQ(metadata.begin(), metadata.end());
    const md::CorrectionMode mode(m::SpectralCorrectionMode::ZR98);
    metadata.append(mode);
    metadata.append(mode);
    ASSERT_EQ(metadata.size(), 2u);
    // The double dereference goes from iterator to holder to option, so entry addresses are
    // compared. Appending the same object twice must give two separate entries.
    EXPECT_NE(&**metadata.begin(), &**(metadata.begin() + 1));
    // The cast brings both sides to the same base pointer type; the stored entry must not be the
    // caller's object, whose lifetime the container does not control.
    EXPECT_NE(&**metadata.begin(), static_cast<const ov::options::Option*>(&mode));
    const md::ExtendedMetadata copy = metadata;
    // Copying the container is shallow, unlike append(): both containers refer to the same entry
    // objects.
    EXPECT_EQ(&**copy.begin(), &**metadata.begin());
    metadata.clear();
    EXPECT_TRUE(metadata.empty());
    EXPECT_EQ(metadata.begin(), metadata.end());
}

TEST(PrincipalMetadata, KeepsAnyCorrectionMode) {
    md::PrincipalMetadata principal;
    // Unlike the CorrectionMode entry, the principal metadata does not check the value against the
    // choices; 42 comes back unchanged.
    principal.setCorrectionMode(static_cast<m::SpectralCorrectionMode>(42));
    EXPECT_EQ(static_cast<int>(principal.getCorrectionMode()), 42);
}

// --- Pendrulo entries

const md::time_point kDate = *ov::options::parseDateTime(L"2023-09-13T19:21:11.0000000Z");

TEST(PendruloExpirationDate, TextFormCarriesTheExpiredFlag) {
    md::PendruloExpirationDate date;
    date.setDateTime(kDate);
    date.setExpiryFlag(true);
    // The flag has two spellings: " (expired)" in the display text and ";1" after the date in the
    // pair. Only the second is read back here.
    EXPECT_EQ(date.getValue().untranslated(), L"2023-09-13T19:21:11.0000000Z (expired)");
    const OptionNameValue pair = date.getNameValue();
    EXPECT_EQ(pair, (OptionNameValue{L"Pendrulo/Expiration Date", L"2023-09-13T19:21:11.0000000Z;1"}));
    md::PendruloExpirationDate read;
    ASSERT_TRUE(read.tryAssign(pair));
    EXPECT_TRUE(read.wasExpired());
    EXPECT_TRUE(read.isSameValue(date));
}

TEST(PendruloExpirationDate, ReadingTheNameValuePair) {
    struct Case {
        const wchar_t* value;
        bool accepted;
        bool expired;
    };
    // The text is a date, a semicolon and a number, and a number other than zero means expired, so
    // 7 counts as true. A missing or non-numeric flag is refused, and so is a missing or
    // unreadable date, even when the flag is fine.
    const Case cases[] = {
        {L"2023-09-13T19:21:11Z;7", true, true}, {L"2023-09-13T19:21:11Z;0", true, false},
        {L"2023-09-13T19:21:11Z;a", false, true}, {L"2023-09-13T19:21:11Z", false, true},
        {L"x;1", false, true},                    {L";0", false, true},
    };
    for (const auto& c : cases) {
        md::PendruloExpirationDate date;
        // The flag starts as true so that ";0" proves the order of work: the date is refused
        // before the 0 could overwrite the flag.
        date.setExpiryFlag(true);
        EXPECT_EQ(date.tryAssign(OptionNameValue{L"Pendrulo/Expiration Date", c.value}), c.accepted) << c.value;
        EXPECT_EQ(date.wasExpired(), c.expired) << c.value;
    }
}

TEST(PendruloExpirationDate, WithoutDate) {
    md::PendruloExpirationDate date;
    EXPECT_EQ(date.getNameValue().value, L";0");
    date.setExpiryFlag(true);
    EXPECT_EQ(date.getNameValue().value, L";1");
    EXPECT_EQ(date.getValue().untranslated(), L" (expired)");
    // The text written for an entry without a date is not accepted on reading, so a dateless entry
    // does not round trip through its pair.
    EXPECT_FALSE(date.tryAssign(OptionNameValue{L"Pendrulo/Expiration Date", L";1"}));
}

TEST(PendruloExpirationDate, OnlyTakesAnotherExpirationDate) {
    md::PendruloExpirationDate date;
    md::PendruloCreationDate creation;
    creation.setDateTime(kDate);
    // Both entries hold a date, but assignment between entries also requires the same kind of
    // option.
    EXPECT_FALSE(date.tryAssign(creation));
    md::PendruloExpirationDate other;
    other.setDateTime(kDate);
    other.setExpiryFlag(true);
    EXPECT_TRUE(date.tryAssign(other));
    EXPECT_TRUE(date.wasExpired());
    EXPECT_EQ(date.getDateTime(), kDate);
}

TEST(PendruloVersion, PatternTest) {
    struct Case {
        const wchar_t* text;
        bool valid;
    };
    // The whole text must be digits, one separator character and digits. The separator need not be
    // a dot: "1x2" passes, and "123" passes with the 2 as separator, while "12" has no digit left
    // for the last part. A line break is not taken as separator.
    const Case cases[] = {{L"1.2", true},    {L"10.15", true}, {L"1x2", true}, {L"1.", false}, {L".2", false},
                          {L"1.2.3", false}, {L"a1.2", false}, {L"", false},   {L"abc", false},
                          {L"123", true},    {L"1\n2", false}, {L"12", false}};
    for (const auto& c : cases) EXPECT_EQ(md::PendruloVersion(c.text).hasValidValue(), c.valid) << c.text;
    md::PendruloVersion version(L"1.0");
    // Assigning from another entry refuses an invalid version, whereas the pair below is accepted
    // with the same text. After reading a pair, acceptance therefore does not imply a valid
    // version.
    EXPECT_FALSE(version.tryAssign(md::PendruloVersion(L"abc")));
    EXPECT_TRUE(version.tryAssign(OptionNameValue{L"Pendrulo/Version", L"abc"}));
}

TEST(PendruloEntries, IdentifiersAndDefaults) {
    EXPECT_FALSE(md::PendruloSignature(L"").hasValidValue());
    EXPECT_TRUE(md::PendruloSignature(L"s").hasValidValue());
    const md::PendruloActive active;
    EXPECT_TRUE(active.hasValidValue());
    EXPECT_EQ(active.getValue().untranslated(), L"No");
    EXPECT_EQ(active.getNameValue().name, L"Pendrulo/Pendrulo Active");
    EXPECT_EQ(md::PendruloCreationDate().getNameValue().name, L"Pendrulo/Creation Date");
    EXPECT_EQ(md::PendruloSignature(L"s").getNameValue(), (OptionNameValue{L"Pendrulo/Signature", L"s"}));
    // The clone is made from a temporary and must own its data, as it is used after that temporary
    // is gone. The cast shows that it keeps its concrete type.
    const auto clone = md::PendruloVersion(L"2.1").clone();
    EXPECT_NE(dynamic_cast<md::PendruloVersion*>(&*clone), nullptr);
    EXPECT_EQ(clone->getNameValue().value, L"2.1");
}

// --- targeting image

ov::Image<unsigned char> patchImage(std::uint64_t w, std::uint64_t h, std::uint64_t c) {
    ov::Image<unsigned char> image(ov::ImageDimensions(w, h, 1, c));
    // Bytes wrap modulo 256, for example i = 37 gives 259 and is stored as 3. Neighbouring samples
    // differ, so shifted or swapped data would not compare equal.
    for (std::uint64_t i = 0; i < w * h * c; ++i) image.data()[i] = static_cast<unsigned char>(i * 7);
    return image;
}

std::wstring dataUrl(const std::vector<unsigned char>& block) {
    const std::string text = ov::encode_base64(block);
    // Base64 text is plain ASCII, so widening it character by character is enough.
    return L"data:application/octet-stream;base64," + std::wstring(text.begin(), text.end());
}

// Builds the block that tryAssign() decodes: four 64-bit dimensions, two floats for the physical
// size, then the pixel bytes. The header takes 32 + 8 = 40 bytes, so block(2, 2, 1, 3, 12) is 52
// bytes long. The payload length is passed separately so that it can contradict the dimensions.
std::vector<unsigned char> block(std::uint64_t w, std::uint64_t h, std::uint64_t d, std::uint64_t c, std::size_t bytes) {
    std::vector<unsigned char> out;
    // Least significant byte first: 640 is 0x0280 and becomes 0x80, 0x02 and six zero bytes.
    for (std::uint64_t v : {w, h, d, c})
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    // Both sizes are exact in binary, so the tests can compare them with ==.
    const float sizes[2] = {12.5f, 7.25f};
    const auto* raw = reinterpret_cast<const unsigned char*>(sizes);
    out.insert(out.end(), raw, raw + 8);
    out.resize(out.size() + bytes, 0x5A);
    return out;
}

TEST(TargetingImage, NameValueRoundTrip) {
    const md::TargetingImage image(patchImage(640, 480, 3), ov::SizeT<float>(25, 25));
    EXPECT_EQ(image.getValue().untranslated(), L"640 \u00d7 480 pixel image of 25.0 \u00d7 25.0 millimeter patch");
    const OptionNameValue pair = image.getNameValue();
    EXPECT_EQ(pair.name, L"Targeting/Targeting Image");
    // Braces are needed: with parentheses this line would declare a function instead of an object.
    md::TargetingImage read{ov::Image<unsigned char>(), ov::SizeT<float>()};
    ASSERT_TRUE(read.tryAssign(pair));
    EXPECT_TRUE(read.isSameValue(image));
}

TEST(TargetingImage, BlockLengthMustMatchTheDimensions) {
    struct Case {
        std::vector<unsigned char> bytes;
        bool accepted;
    };
    // 2 * 2 * 1 * 3 needs exactly 12 payload bytes, so one fewer and one more are both refused.
    // The last block has no payload, so a length check on the wrapped product would accept it.
    const Case cases[] = {
        {block(2, 2, 1, 3, 12), true},
        {block(2, 2, 1, 3, 11), false},
        {block(2, 2, 1, 3, 13), false},
        {block(0, 0, 0, 0, 0), true},
        // The product of the four dimensions wraps to 0 in 64 bits.
        {block(std::uint64_t{1} << 32, std::uint64_t{1} << 32, 1, 1, 0), false},
    };
    for (const auto& c : cases) {
        md::TargetingImage image(patchImage(1, 1, 1), ov::SizeT<float>(1, 2));
        EXPECT_EQ(image.tryAssign(OptionNameValue{L"Targeting/Targeting Image", dataUrl(c.bytes)}), c.accepted);
        if (!c.accepted) {
            // A refusal changes nothing, the physical size included.
            EXPECT_EQ(image.getImage().getWidth(), 1u);
            EXPECT_EQ(image.getPhysicalSize(), ov::SizeT<float>(1, 2));
        } else {
            EXPECT_EQ(image.getPhysicalSize(), ov::SizeT<float>(12.5f, 7.25f));
        }
    }
    md::TargetingImage empty(patchImage(1, 1, 1), ov::SizeT<float>(1, 2));
    ASSERT_TRUE(empty.tryAssign(OptionNameValue{L"Targeting/Targeting Image", dataUrl(block(0, 0, 0, 0, 0))}));
    // Reading an empty image is accepted and replaces the old pixel, but the result does not count
    // as a valid value.
    EXPECT_FALSE(empty.hasValidValue());
    EXPECT_EQ(empty.getImage().getDimensions(), ov::ImageDimensions());
}

TEST(TargetingImage, RefusesOtherTexts) {
    md::TargetingImage image(patchImage(1, 1, 1), ov::SizeT<float>(1, 1));
    EXPECT_FALSE(image.tryAssign(OptionNameValue{L"Targeting/Targeting Image", L"data:image/png;base64,AAAA"}));
    EXPECT_FALSE(image.tryAssign(OptionNameValue{L"Targeting/Targeting Image", L"data:application/octet-stream;base64,***"}));
    EXPECT_FALSE(image.tryAssign(OptionNameValue{L"Targeting/Other", image.getNameValue().value}));
    const md::TargetingImage none{ov::Image<unsigned char>(), ov::SizeT<float>()};
    // An entry without an image is refused as a source, although the empty block in a pair is
    // accepted.
    EXPECT_FALSE(image.tryAssign(none));
    EXPECT_EQ(none.getValue().untranslated(), L"0 \u00d7 0 pixel image of 0.0 \u00d7 0.0 millimeter patch");
}

TEST(TargetingImage, PhysicalSizeTolerance) {
    const md::TargetingImage a(patchImage(2, 2, 1), ov::SizeT<float>(25.0f, 10));
    // Sizes are compared with a tolerance: at 25 mm a difference of 0.00004 is ignored and 0.0001
    // is not. The last check keeps the size equal and changes the channel count, which must make
    // the values differ.
    EXPECT_TRUE(md::TargetingImage(patchImage(2, 2, 1), ov::SizeT<float>(25.00004f, 10)).isSameValue(a));
    EXPECT_FALSE(md::TargetingImage(patchImage(2, 2, 1), ov::SizeT<float>(25.0001f, 10)).isSameValue(a));
    EXPECT_FALSE(md::TargetingImage(patchImage(2, 2, 3), ov::SizeT<float>(25.0f, 10)).isSameValue(a));
}

// --- texture scales

TEST(TextureScaleEntry, ValueAndTextForm) {
    const m::TextureScaleEntry entry(L"B", L"Flakes", 0.25f);
    EXPECT_TRUE(entry.hasValidValue());
    EXPECT_EQ(entry.getValue().untranslated(), L"0.25");
    EXPECT_EQ(entry.getNameValue(), (OptionNameValue{L"Texture Scales vB/Flakes", L"0.25"}));
    EXPECT_EQ(entry.getVersion(), L"B");
    EXPECT_FALSE(entry.getGroup().isTranslatable());

    const m::TextureScaleEntry negative(L"B", L"Flakes", -1.0f);
    // A negative scale can be constructed but is not valid: its display text is empty, while the
    // pair still carries "-1".
    EXPECT_FALSE(negative.hasValidValue());
    EXPECT_EQ(negative.getValue().untranslated(), L"");
    EXPECT_EQ(negative.getNameValue().value, L"-1");
    // Large numbers go into the pair in exponent form, so 100000 is written as "1e+05".
    EXPECT_EQ(m::TextureScaleEntry(L"B", L"F", 100000.0f).getNameValue().value, L"1e+05");
}

TEST(TextureScaleEntry, ReadingTheValueText) {
    struct Case {
        const wchar_t* text;
        bool accepted;
        bool hasValue;
    };
    // One plus sign after leading space is allowed, a second one or a sign without digits is not.
    // The number must fill the rest of the text and be finite and not negative. Empty text is
    // accepted and removes the value.
    const Case cases[] = {
        {L" +0.5", true, true}, {L"++0.5", false, true}, {L"+", false, true},   {L"0.5a", false, true},
        {L"-0.5", false, true}, {L"inf", false, true},   {L"nan", false, true}, {L"", true, false},
    };
    for (const auto& c : cases) {
        m::TextureScaleEntry entry(L"B", L"Flakes", 2.0f);
        EXPECT_EQ(entry.tryAssign(OptionNameValue{L"Texture Scales vB/Flakes", c.text}), c.accepted) << c.text;
        // Without a value the pair text is empty, which separates a cleared entry from one that
        // kept its 2.0 after a refusal.
        EXPECT_EQ(entry.getNameValue().value.empty(), !c.hasValue) << c.text;
        if (c.accepted && c.hasValue) {
            EXPECT_EQ(entry.getCurrentValue(), 0.5f);
        }
    }
}

TEST(TextureScaleEntry, WithoutValue) {
    m::TextureScaleEntry entry(L"B", L"Flakes", 2.0f);
    entry.clearValue();
    try {
        // Cloning needs a value and throws without one, so callers must not clone a cleared entry.
        // The display text further down stays usable and is empty.
        entry.clone();
        FAIL();
    } catch (const std::bad_optional_access& e) {
        EXPECT_STREQ(e.what(), "Bad optional access");
    }
    EXPECT_EQ(entry.getValue().untranslated(), L"");
    EXPECT_THROW(entry.getCurrentValue(), std::bad_optional_access);
}

TEST(TextureScaleEntry, Identity) {
    const m::TextureScaleEntry a(L"B", L"Flakes", 1.0f);
    const m::TextureScaleEntry b(L"B", L"Flakes", 2.0f);
    const m::TextureScaleEntry c(L"C", L"Flakes", 1.0f);
    // Identity covers group, version and name but not the value. Entry c differs in version alone,
    // which is enough to make it another option and to have its assignment refused below.
    EXPECT_TRUE(a.isSameOption(b));
    EXPECT_FALSE(a.isSameValue(b));
    EXPECT_FALSE(a.isSameOption(c));
    m::TextureScaleEntry target(L"B", L"Flakes", 0.0f);
    EXPECT_TRUE(target.tryAssign(b));
    EXPECT_EQ(target.getCurrentValue(), 2.0f);
    EXPECT_FALSE(target.tryAssign(c));
    EXPECT_EQ(m::TextureScaleEntry::getGroupNamePrefix(), L"Texture Scales v");
    EXPECT_EQ(a.getMaximum(), std::numeric_limits<float>::max());
}

}  // namespace
