/*
 * Reads and writes the compressed blocks and strings of scene files. A blob read takes the header,
 * loads the whole compressed input with readExactly, then lets inflateInto or bunzipInto pull
 * output space from a BlobOutput, which hides whether the destination is fixed or growing. Lengths
 * from the stream are compared with what bytesLeft reports, where it can tell, before memory is
 * reserved for them. The uncompressed size is not part of a blob, so reader and writer must agree
 * on it by other means.
 */
#include "processing/scene/scene_io.h"

#include <algorithm>
#include <limits>
#include <locale>
#include <stdexcept>

#include <boost/format.hpp>
#include <bzlib.h>
#include <zlib.h>

#include "processing/utils/text_conversion.h"

namespace KORVELT::quenvo {
namespace {

constexpr std::uint32_t kMaxStringLength = 0x6400000;
// The largest count that fits the 32-bit avail_in and avail_out fields of zlib and bzip2.
constexpr std::uint64_t kMaxBlobBytes = 0xFFFFFFFFu;
constexpr std::size_t kReadChunk = std::size_t(1) << 20;

[[noreturn]] void throwIOError() { throw std::runtime_error("IO error"); }

// Bytes between the read position and the end, when the stream can tell; -1 otherwise.
std::int64_t bytesLeft(std::istream& in) {
    if (!in) return -1;
    const std::istream::pos_type here = in.tellg();
    // The stream had not failed on entry, so a failbit here comes from tellg itself and is taken
    // back; the other state bits stay.
    if (here == std::istream::pos_type(-1)) {
        in.clear(in.rdstate() & ~std::ios::failbit);
        return -1;
    }
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (!in || end == std::istream::pos_type(-1)) {
        in.clear();
        in.seekg(here);
        return -1;
    }
    return static_cast<std::int64_t>(end - here);
}

// `count` bytes from the stream. The count comes from a file: it is tested against what is left
// before anything is allocated, and a stream that cannot tell is read in chunks, so memory
// follows the bytes that really arrive.
void readExactly(std::istream& in, std::uint64_t count, std::vector<unsigned char>& out) {
    out.clear();
    const std::int64_t left = bytesLeft(in);
    if (left >= 0 && count > static_cast<std::uint64_t>(left)) throwIOError();
    if (left >= 0) {
        out.resize(static_cast<std::size_t>(count));
        if (count != 0 && !in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count)))
            throwIOError();
        return;
    }
    // Grows by at most 1 MiB per read: a count of 2.5 MiB fills 1, 2 and then 2.5 MiB, and a
    // stream that ends early fails before the next chunk is added.
    while (out.size() < count) {
        const std::size_t done = out.size();
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, kReadChunk));
        out.resize(done + step);
        if (!in.read(reinterpret_cast<char*>(out.data() + done), static_cast<std::streamsize>(step)))
            throwIOError();
    }
}

// Where decompressed bytes go: a fixed destination, or a vector grown as output arrives.
class BlobOutput {
public:
    BlobOutput(unsigned char* fixed, std::uint64_t capacity) : fixed_(fixed), capacity_(capacity) {}
    // Cleared up front, so a blob of size 0 leaves the vector empty rather than with old contents.
    BlobOutput(std::vector<unsigned char>& grown, std::uint64_t capacity) : grown_(&grown), capacity_(capacity) {
        grown.clear();
    }

    // Room for the bytes from `done` on: at most the rest of the capacity.
    std::pair<unsigned char*, std::size_t> room(std::uint64_t done) {
        if (fixed_ != nullptr) return {fixed_ + done, static_cast<std::size_t>(capacity_ - done)};
        // Grows only once everything handed out is filled, and then doubles, from 64 KiB up to the
        // capacity: a capacity of 100000 gives 65536 bytes first and the remaining 34464 next. At
        // full capacity the room is 0.
        if (done == grown_->size() && done < capacity_) {
            const std::uint64_t step = std::min<std::uint64_t>(capacity_ - done, std::max<std::uint64_t>(done, 65536));
            grown_->resize(static_cast<std::size_t>(done + step));
        }
        return {grown_->data() + done, grown_->size() - static_cast<std::size_t>(done)};
    }
    std::uint64_t capacity() const { return capacity_; }

private:
    unsigned char* fixed_ = nullptr;
    std::vector<unsigned char>* grown_ = nullptr;
    std::uint64_t capacity_;
};

// True when the zlib stream ends exactly at the capacity.
bool inflateInto(const std::vector<unsigned char>& input, BlobOutput& output) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    int result = Z_OK;
    std::uint64_t done = 0;
    // With Z_FINISH, zlib reports Z_BUF_ERROR when the output fills before the stream ends; for a
    // growing vector that just means another round with more room. A fixed destination gets its
    // whole capacity at once and needs a single pass.
    while (result == Z_OK) {
        const auto [where, room] = output.room(done);
        stream.next_out = where;
        stream.avail_out = static_cast<uInt>(room);
        result = inflate(&stream, Z_FINISH);
        done += room - stream.avail_out;
        // Z_BUF_ERROR with output room left means the input ended early.
        if (result == Z_BUF_ERROR && stream.avail_out == 0 && done < output.capacity()) result = Z_OK;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && done == output.capacity();
}

bool bunzipInto(const std::vector<unsigned char>& input, BlobOutput& output) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return false;
    stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
    stream.avail_in = static_cast<unsigned int>(input.size());
    int result = BZ_OK;
    std::uint64_t done = 0;
    while (result == BZ_OK) {
        const auto [where, room] = output.room(done);
        // bzip2 can return BZ_OK with the output exactly full and the end of the stream not yet
        // seen, so the end has to be asked for separately.
        if (room == 0 && done == output.capacity()) {
            // Full: the stream must end here; one more call with no room tells.
            char probe = 0;
            stream.next_out = &probe;
            stream.avail_out = 1;
            result = BZ2_bzDecompress(&stream);
            // A byte in the probe overrides even BZ_STREAM_END: with capacity 10 and 11 bytes of
            // data, the call could end the stream and still be one byte too long.
            if (stream.avail_out == 0) result = BZ_OUTBUFF_FULL;
            break;
        }
        stream.next_out = reinterpret_cast<char*>(where);
        stream.avail_out = static_cast<unsigned int>(room);
        result = BZ2_bzDecompress(&stream);
        done += room - stream.avail_out;
        // No input left but room to spare means a truncated stream; going on would loop without
        // progress.
        if (result == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) result = BZ_UNEXPECTED_EOF;
    }
    BZ2_bzDecompressEnd(&stream);
    return result == BZ_STREAM_END && done == output.capacity();
}

void readBlobInto(std::istream& in, BlobOutput& output) {
    std::uint16_t kind = 0;
    std::uint64_t size = 0;
    readRaw(in, kind);
    readRaw(in, size);
    // Returns before kind is looked at, so an empty blob may carry any kind.
    if (size == 0) return;
    if (kind != 1 && kind != 2) throw std::runtime_error("Unsupported compression");
    const char* failure = kind == 1 ? "BZ2_bzBuffToBuffDecompress failed" : "zlib failed to decompress";
    std::vector<unsigned char> data;
    readExactly(in, size, data);
    // The decompressors count in 32 bits: larger sizes would be cut, not decompressed.
    if (size > kMaxBlobBytes || output.capacity() > kMaxBlobBytes) throw std::runtime_error(failure);
    // The compressed bytes are already consumed, so the stream stands behind the blob although
    // nothing is decompressed. A bzip2 blob with capacity 0 still goes through bunzipInto, which
    // demands that it ends without output.
    if (kind == 2 && output.capacity() == 0) return;
    const bool complete = kind == 1 ? bunzipInto(data, output) : inflateInto(data, output);
    if (!complete) throw std::runtime_error(failure);
}

}  // namespace

void readBlob(std::istream& in, void* destination, std::uint64_t capacity) {
    BlobOutput output(static_cast<unsigned char*>(destination), capacity);
    readBlobInto(in, output);
}

void readBlob(std::istream& in, std::vector<unsigned char>& destination, std::uint64_t capacity) {
    BlobOutput output(destination, capacity);
    readBlobInto(in, output);
    destination.resize(static_cast<std::size_t>(std::min<std::uint64_t>(destination.size(), capacity)));
}

void writeCompressedBlob(std::ostream& out, const void* source, std::uint64_t byteCount) {
    if (byteCount > kMaxBlobBytes) throw std::runtime_error("Blob too large");
    z_stream stream{};
    int result = deflateInit(&stream, 5);
    if (result != Z_OK) throw std::runtime_error((boost::format("Deflate error: %d", std::locale::classic()) % result).str());
    // deflateBound is an upper limit for this input size, so one Z_FINISH call has room to
    // complete and anything but Z_STREAM_END is an error.
    std::vector<unsigned char> buffer(deflateBound(&stream, static_cast<uLong>(byteCount)));
    stream.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(source));
    stream.avail_in = static_cast<uInt>(byteCount);
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    result = deflate(&stream, Z_FINISH);
    const std::uint64_t compressed = buffer.size() - stream.avail_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error((boost::format("Deflate error: %d", std::locale::classic()) % result).str());
    writeRaw(out, std::uint16_t{2});
    writeRaw(out, compressed);
    if (compressed != 0) out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(compressed));
    if (!out) throwIOError();
}

std::string readString(std::istream& in) {
    std::uint32_t length = 0;
    readRaw(in, length);
    // length stays 0 when its read fails, so that case passes here and ends in the IO error below.
    if (length > kMaxStringLength) throw std::runtime_error("File corrupt");
    if (!in) throwIOError();
    const std::int64_t left = bytesLeft(in);
    if (left >= 0 && length > left) throwIOError();
    std::string text;
    if (left >= 0) {
        text.resize(length);
        if (length != 0) in.read(text.data(), length);
    } else {
        std::vector<unsigned char> bytes;
        readExactly(in, length, bytes);
        text.assign(bytes.begin(), bytes.end());
    }
    if (!in) throwIOError();
    return text;
}

std::wstring readWideString(std::istream& in) { return utils::unescapeCharacters(readString(in)); }

void writeString(std::ostream& out, const std::wstring& name) {
    const std::string text = utils::escapeCharacters(name, false, "\"*/:<>?\\|", {"$(", "."});
    // The same limit as in readString, so a string written here is not refused there for its
    // length.
    const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), kMaxStringLength));
    writeRaw(out, length);
    if (length != 0) out.write(text.data(), length);
}

std::wstring prefixedName(const char* prefix, const std::wstring& name) {
    std::wstring text;
    // Without the unsigned char step, a byte such as 0xE9 would turn negative where char is signed
    // and give a different wide character.
    for (const char* p = prefix; *p != '\0'; ++p) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
    return text + name;
}

}  // namespace KORVELT::quenvo
