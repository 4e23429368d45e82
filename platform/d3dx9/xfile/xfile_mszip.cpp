// MSZIP block decoding with zlib.
#include "platform/d3dx9/xfile/xfile_mszip.h"

#include "platform/d3dx9/xfile/xfile_tokens.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace rb::xfile {

namespace {

// Ties inflateEnd to scope, so each early return in DecompressMszip frees zlib's state. The
// negative window bits select raw deflate, without zlib header or checksum. If the init fails,
// ready stays false and the destructor ends nothing.
struct Inflater {
    z_stream stream{};
    bool ready = false;
    Inflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready)
            inflateEnd(&stream);
    }
};

} // namespace

bool DecompressMszip(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                     std::string* error) {
    out->clear();
    if (size < 4) {
        *error = "compressed X file ends before its size field";
        return false;
    }
    uint32_t declared;
    std::memcpy(&declared, data, 4);
    // The declared size is only a hint for the first allocation; it is not
    // trusted beyond what the blocks can hold (at most 64 KiB per 6 bytes).
    size_t plausible = std::min<size_t>({declared, (size - 4) / 6 * 65536, kMaxDecodedSize});
    out->reserve(plausible);

    Inflater inflater;
    if (!inflater.ready) {
        *error = "cannot start the deflate decoder";
        return false;
    }
    size_t pos = 4;
    size_t previousStart = 0, previousSize = 0;
    for (unsigned block = 0; pos < size; ++block) {
        size_t offset = kHeaderSize + pos;
        auto fail = [&](const std::string& what) {
            *error = "compressed block " + std::to_string(block) + " at byte " +
                     std::to_string(offset) + ": " + what;
            return false;
        };
        if (size - pos < 4)
            return fail("truncated block header");
        uint16_t decodedSize, storedSize;
        std::memcpy(&decodedSize, data + pos, 2);
        std::memcpy(&storedSize, data + pos + 2, 2);
        pos += 4;
        // storedSize counts the two signature bytes as well as the deflate data, so a value below
        // 2 is malformed and the input length computed below cannot go negative.
        if (storedSize < 2 || storedSize > size - pos)
            return fail("stored size " + std::to_string(storedSize) + " runs past the end");
        if (data[pos] != 'C' || data[pos + 1] != 'K')
            return fail("missing \"CK\" signature");
        if (out->size() + decodedSize > kMaxDecodedSize)
            return fail("decoded data larger than " + std::to_string(kMaxDecodedSize >> 20) +
                        " MiB");

        z_stream& zs = inflater.stream;
        if (inflateReset(&zs) != Z_OK)
            return fail("cannot reset the deflate decoder");
        // inflateReset drops the window, so the history has to be set after it and before inflate.
        // zlib copies these bytes, so the resize below may move the buffer; the previous block is
        // kept as an offset for the same reason.
        if (previousSize > 0 &&
            inflateSetDictionary(&zs, out->data() + previousStart, (uInt)previousSize) != Z_OK)
            return fail("cannot preset the previous block as dictionary");
        size_t start = out->size();
        out->resize(start + decodedSize);
        zs.next_in = const_cast<Bytef*>(data + pos + 2);
        zs.avail_in = storedSize - 2u;
        zs.next_out = out->data() + start;
        zs.avail_out = decodedSize;
        int rc = inflate(&zs, Z_FINISH);
        // With Z_FINISH, output that fills up before the end marker is seen gives Z_BUF_ERROR,
        // which is accepted. A stream that ends early is not: 90 bytes for a decodedSize of 100
        // leave avail_out at 10.
        bool complete = rc == Z_STREAM_END || (rc == Z_BUF_ERROR && zs.avail_out == 0) ||
                        (rc == Z_OK && zs.avail_out == 0);
        if (!complete || zs.avail_out != 0)
            return fail(std::string("corrupt deflate data (") + (zs.msg ? zs.msg : "short output") +
                        ")");
        previousStart = start;
        // Deflate reaches back at most 32768 bytes, so only the tail serves as history: start
        // 65000 and decodedSize 40000 give previousStart 105000 - 32768 = 72232.
        previousSize = std::min<size_t>(decodedSize, 32768);
        previousStart = start + decodedSize - previousSize;
        pos += storedSize;
    }
    return true;
}

} // namespace rb::xfile
