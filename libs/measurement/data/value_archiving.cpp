/*
 * Writes and reads the archive form of float vectors, spectra, times, illuminations, colour
 * specifications and images. Composite types call the functions of their parts, so a spectrum is a
 * record around two vectors, and a variant is its index followed by the chosen alternative. Each
 * writer and its reader must keep the same order of fields and the same record version. Readers
 * check counts and type indices from the archive, and build the result aside before handing it
 * over, so a failed read leaves the caller's object alone.
 */
#include "libs/measurement/data/value_archiving.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <typeinfo>

namespace ov::measurement::archiving {

namespace ser = ov::serialization;

namespace {

// The product of the four dimensions, or nothing when it does not fit 64 bits.
std::optional<std::uint64_t> valueCount(const ov::ImageDimensions& d) {
    // The overflow arrives as an exception, for example for 2^32 x 2^32 x 1 x 1, and becomes an
    // empty result so that the caller can word its own error.
    try {
        return ov::detail::checkedValueCount(d);
    } catch (const std::bad_array_new_length&) {
        return std::nullopt;
    }
}

std::string dimensionsText(const ov::ImageDimensions& d) {
    return std::to_string(d.width) + " x " + std::to_string(d.height) + " x " + std::to_string(d.depth) + " x " +
           std::to_string(d.channels);
}

std::unique_ptr<float[]> readSampleValues(ser::Unarchiver& unarchiver, const ov::ImageDimensions& dimensions) {
    // Four numbers from outside: a product beyond 64 bits would let a short buffer stand for a
    // huge image, so no stored count can match it.
    const std::optional<std::uint64_t> expected = valueCount(dimensions);
    if (!expected) {
        std::uint8_t hasData = 0;
        unarchiver.read(hasData);
        // With no buffer there is no count to compare, so even such dimensions are accepted and
        // the image has no values.
        if (hasData == 0) return nullptr;
        std::uint64_t count = 0;
        // The count is read only to be named in the message; no value of it could be right.
        unarchiver.read(count);
        throw std::invalid_argument("Unexpected data size " + std::to_string(count) + " for raw buffer of " +
                                    ser::typeName(typeid(float)) + "'. Expected " + dimensionsText(dimensions) + ".");
    }
    // Stays null unless the callback below allocates, and null is how an image without a buffer is
    // told apart.
    std::unique_ptr<float[]> values;
    unarchiver.readRawBuffer<float>(*expected, [&values](std::uint64_t n) {
        // For a count of 0, new still returns a non-null pointer, so a present but empty buffer
        // stays distinct from none. The trailing parentheses set the floats to zero.
        values.reset(new float[static_cast<std::size_t>(n)]());
        return values.get();
    });
    return values;
}

}  // namespace

void readFloatVector(ser::Unarchiver& unarchiver, Eigen::VectorXf& vector) {
    // Filled first and moved at the end, because the column check or the data may throw halfway.
    Eigen::VectorXf values;
    ser::ValueCodec<Eigen::VectorXf>::readChecked(unarchiver, values, [](std::uint64_t, std::uint64_t columns) {
        // A column vector has one column; anything else is a damaged record.
        if (columns != 1)
            throw std::invalid_argument("Unexpected column count " + std::to_string(columns) +
                                        " for a float column vector.");
    });
    vector = std::move(values);
}

void writeSpectrum(ser::Archiver& archiver, const ov::Spectrum& spectrum) {
    const std::uint64_t start = archiver.beginRecord(1);
    archiver.write(spectrum.wavelengths).write(spectrum.values);
    archiver.endRecord(start);
}

void readSpectrum(ser::Unarchiver& unarchiver, ov::Spectrum& spectrum) {
    unarchiver.beginRecord(1);
    // Taken after the version has been read: the length at the end of a record counts from here,
    // and endRecord needs this position.
    const std::uint64_t start = unarchiver.getBytesRead();
    ov::Spectrum read;
    readFloatVector(unarchiver, read.wavelengths);
    readFloatVector(unarchiver, read.values);
    unarchiver.endRecord(start);
    spectrum = std::move(read);
}

void writeDateTime(ser::Archiver& archiver, const metadata::time_point& time) {
    const std::uint64_t start = archiver.beginRecord(0);
    // The ticks are in the time point's own duration unit, and the unit is not stored. Changing
    // that duration type would change the meaning of existing archives.
    archiver.write(static_cast<std::int64_t>(time.time_since_epoch().count()));
    archiver.endRecord(start);
}

void readDateTime(ser::Unarchiver& unarchiver, metadata::time_point& time) {
    unarchiver.beginRecord(0);
    const std::uint64_t start = unarchiver.getBytesRead();
    std::int64_t ticks = 0;
    unarchiver.read(ticks);
    unarchiver.endRecord(start);
    time = metadata::time_point(metadata::time_point::duration(ticks));
}

void writeIllumination(ser::Archiver& archiver, const Illumination& illumination) {
    // The position of the alternative in the variant is the stored tag, so reordering the
    // alternatives would make old archives read as the wrong type.
    archiver.write(static_cast<std::int64_t>(illumination.index()));
    if (const auto* standard = std::get_if<0>(&illumination))
        writeEnumerationValue(archiver, *standard);
    else if (const auto* spectrum = std::get_if<1>(&illumination))
        writeSpectrum(archiver, *spectrum);
    else
        throw std::bad_variant_access();
}

void readIllumination(ser::Unarchiver& unarchiver, Illumination& illumination) {
    std::uint64_t index = 0;
    // Written as signed and read as unsigned, the same 8 bytes; a negative index turns into a huge
    // one and is refused with the other unknown ones.
    unarchiver.read(index);
    if (index == 0) {
        StandardIllumination standard;
        readEnumerationValue(unarchiver, standard);
        illumination = standard;
    } else if (index == 1) {
        ov::Spectrum spectrum;
        readSpectrum(unarchiver, spectrum);
        illumination = std::move(spectrum);
    } else {
        ser::detail::throwVariantIndex(index, typeid(Illumination));
    }
}

void writeColorSpecification(ser::Archiver& archiver, const ColorSpecification& channels) {
    archiver.write(static_cast<std::int64_t>(channels.index()));
    switch (channels.index()) {
        case 0:
            archiver.write(std::get<0>(channels));
            return;
        case 1:
            archiver.write(std::get<1>(channels));
            return;
        case 2:
            writeSpectrum(archiver, std::get<2>(channels));
            return;
    }
    // Reached when the index matches no case, as for a variant left valueless by an exception.
    throw std::bad_variant_access();
}

void readColorSpecification(ser::Unarchiver& unarchiver, ColorSpecification& channels) {
    std::uint64_t index = 0;
    unarchiver.read(index);
    switch (index) {
        case 0: {
            Eigen::VectorXf wavelengths;
            readFloatVector(unarchiver, wavelengths);
            // The alternative is chosen by index rather than by type, matching the stored tag, and
            // only after the read has succeeded.
            channels.emplace<0>(std::move(wavelengths));
            return;
        }
        case 1:
            channels.emplace<1>(unarchiver.read<ov::MatrixT<float, 3, 3>>());
            return;
        case 2: {
            ov::Spectrum response;
            readSpectrum(unarchiver, response);
            channels.emplace<2>(std::move(response));
            return;
        }
    }
    ser::detail::throwVariantIndex(index, typeid(ColorSpecification));
}

void readImageRecord(ser::Unarchiver& unarchiver, ov::Image<float>& image) {
    // The codec handles the record and its dimensions, and calls readSampleValues for the buffer,
    // which is where the stored count is held against the dimensions.
    ser::ValueCodec<ov::Image<float>>::readWith(unarchiver, image, readSampleValues);
}

void readImageReference(ser::Unarchiver& unarchiver, ov::Image<float>& image) {
    std::uint64_t index = 0;
    unarchiver.read(index);
    if (index == 0) throw std::bad_typeid();
    ov::Image<float> read;
    // This index marks an image stored directly: a tag and then the plain record. Other indices
    // name a type that the archiving strategy has to create.
    if (index == ser::kBaseTypeIndex) {
        std::uint64_t tag = 0;
        unarchiver.read(tag);
        if (tag != ser::ValueCodec<ov::Image<float>>::archiveSizeTag)
            ser::detail::throwCannotDeserialize(typeid(ov::Image<float>));
        readImageRecord(unarchiver, read);
    } else {
        ser::ArchivingStrategy::wrapped_output output(ser::ArchivingStrategy::wrapped_output::form::unique);
        ser::ArchivingStrategy::read_request request{index, typeid(ov::Image<float>), output};
        if (!unarchiver.getStrategy()->read(unarchiver, request, 1))
            ser::detail::throwCannotDeserialize(typeid(ov::Image<float>));
        // The held type must be checked before the cast below, since static_cast does not verify
        // what the pointer refers to.
        const std::type_info* held = output.getHeldType();
        if (held == nullptr || *held != typeid(ov::Image<float>))
            ser::detail::throwRequestingHolding(typeid(ov::Image<float>), held);
        // Ownership passes from the output to this pointer, so the object is freed even when the
        // next check throws.
        std::unique_ptr<ov::Image<float>> object(static_cast<ov::Image<float>*>(output.takeUnique().release()));
        const ov::Image<float>& created = *object;
        // The object must be exactly an ov::Image<float>; from a derived one the swap would take
        // over only the base part.
        if (typeid(created) != typeid(ov::Image<float>))
            ser::detail::throwDeserializeInto(typeid(created), typeid(ov::Image<float>));
        read.swap(*object);
    }
    // Reached only after a complete read; the caller's former content goes into the local image
    // and is freed with it.
    image.swap(read);
}

}  // namespace ov::measurement::archiving
