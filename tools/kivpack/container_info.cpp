/*
 * Reads a container's trailer, integrity record and mode choice, and measures LZSS streams by
 * expanding them into a stdio stream built with fopencookie that keeps nothing and only adds up
 * the bytes written to it. MeasureStream reports what one stream expands to and where reading
 * stopped. ComputeIntegrityFigures expands the chosen image under a limit of 0xFFFFFFFF, then
 * carries its CRC-32 on over every non-empty setup information blob. Seek and read failures return
 * the figures before complete is set.
 */
#include "tools/kivpack/container_info.h"

#include <cstring>

#include "container/bit_reader.h"
#include "container/crc32.h"
#include "container/lzss_expand.h"
#include "container/rewrite.h"
#include "tools/kivpack/cli.h"

namespace kivpack {

ContainerInfo InspectContainer(std::FILE* container) {
    ContainerInfo info;
    info.fileSize = FileSize(container);
    info.valid = FindContainerTrailer(container, &info.trailer, &info.place) != 0;
    if (info.valid) {
        ReadIntegrityRecord(container, info.place.position, &info.trailer, &info.record);
        // The latch is cleared first, so modeError holds only the message from this mode choice.
        ResetErrorLatch();
        info.hasMode = ChooseSecondaryImage(&info.trailer, &info.mode, &info.imageOffset) != 0;
        if (!info.hasMode) {
            info.modeError = AsTerminalText(errorLatch.text);
        }
    }
    return info;
}

// A write-only stream that only counts what is written to it.
static ssize_t CountWrite(void* cookie, const char*, size_t size) {
    *static_cast<unsigned long long*>(cookie) += size;
    // Reporting the whole size as written keeps stdio from treating the write as short.
    return ssize_t(size);
}

// A stream that adds the size of every write to *counted and keeps nothing.
static std::FILE* OpenCountingSink(unsigned long long* counted) {
    cookie_io_functions_t io{};
    io.write = CountWrite;
    std::FILE* sink = fopencookie(counted, "wb", io);
    if (!sink) {
        FailBad("out of memory");
    }
    // With a 64 KiB buffer CountWrite runs once per flushed block rather than once per byte
    // written.
    std::setvbuf(sink, nullptr, _IOFBF, 1 << 16);
    return sink;
}

StreamInfo MeasureStream(std::FILE* container, uint32_t offset) {
    StreamInfo info;
    unsigned long long counted = 0;
    std::FILE* sink = OpenCountingSink(&counted);
    if (!SeekToPosition(container, offset)) {
        std::fclose(sink);
        return info;
    }
    BitReader* reader = CreateBitReader(container);
    if (!reader) {
        std::fclose(sink);
        FailBad("out of memory");
    }
    ExpandLzss(reader, sink);
    // The input ran out when the last fetch found no byte.
    info.endedByMarker = reader->currentByte >= 0 || reader->mask != 0x80;
    ReleaseBitReader(reader);
    std::fclose(sink);
    // Read only after fclose has flushed the last buffered bytes into counted.
    info.expandedSize = counted;
    long position = std::ftell(container);
    // A failing ftell gives 0 instead of a negative value cast to unsigned.
    info.endPosition = position < 0 ? 0 : (unsigned long long)position;
    return info;
}

std::string Crc32Text(uint32_t crc32) {
    char text[9];
    // Eight lowercase hex digits with leading zeros, so 0x1f gives 0000001f; the ninth byte holds
    // the terminator.
    std::snprintf(text, sizeof text, "%08x", crc32);
    return text;
}

IntegrityFigures ComputeIntegrityFigures(std::FILE* container, const ContainerInfo& info) {
    IntegrityFigures figures;
    unsigned long long counted = 0;
    std::FILE* sink = OpenCountingSink(&counted);
    if (!SeekToPosition(container, info.imageOffset)) {
        std::fclose(sink);
        return figures;
    }
    BitReader* reader = CreateBitReader(container);
    if (!reader) {
        std::fclose(sink);
        FailBad("out of memory");
    }
    ExpansionCheck check;
    check.limit = 0xFFFFFFFFu;
    // A stream that goes beyond the limit leaves the figures incomplete; the size comes from
    // check.produced, not from the sink's count.
    int withinLimit = ExpandLzssChecked(reader, sink, &check);
    ReleaseBitReader(reader);
    std::fclose(sink);
    if (!withinLimit) {
        return figures;
    }
    uint32_t crc = check.crc32;
    // Static, so the 64 KiB buffer is not on the stack.
    static unsigned char chunk[1 << 16];
    for (const PayloadSlot& blob : info.trailer.setupInfo) {
        if (blob.length == 0) {
            continue;
        }
        if (!SeekToPosition(container, blob.offset)) {
            return figures;
        }
        for (uint32_t left = blob.length; left > 0;) {
            // Reads at most 64 KiB at a time: a 100000-byte blob is read as 65536 and then 34464
            // bytes.
            size_t want = left < sizeof chunk ? size_t(left) : sizeof chunk;
            if (std::fread(chunk, 1, want, container) != want) {
                return figures;
            }
            crc = Crc32Update(crc, chunk, want);
            left -= uint32_t(want);
        }
    }
    figures.complete = true;
    figures.expandedSize = check.produced;
    figures.crc32 = crc;
    return figures;
}

}  // namespace kivpack
