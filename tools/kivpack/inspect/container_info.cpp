/*
 * Reads a container the way the bootstrapper would, and measures its compressed image streams.
 * InspectContainer locates the trailer, reads the integrity record and asks which secondary image
 * would be chosen, capturing the error text when none would be. MeasureStream and
 * ComputeIntegrityFigures both seek to a stream, decode it through a bit reader and write the
 * expansion into a CountingSink, a pipe drained by a thread that counts and optionally keeps
 * bytes. ComputeIntegrityFigures then carries the CRC on over the non-empty setup-information
 * blobs in slot order, giving the size and CRC that an integrity record would have to hold.
 */
#include "tools/kivpack/inspect/container_info.h"

#include <cerrno>
#include <cstring>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "container/bit_reader.h"
#include "container/crc32.h"
#include "container/lzss_expand.h"
#include "container/rewrite.h"
#include "tools/kivpack/support/cli.h"
#include "tools/kivpack/support/file_system.h"

namespace kivpack {

ContainerInfo InspectContainer(std::FILE* container) {
    ContainerInfo info;
    info.fileSize = FileSize(container);
    info.valid = FindContainerTrailer(container, &info.trailer, &info.place) != 0;
    if (info.valid) {
        ReadIntegrityRecord(container, info.place.position, &info.trailer, &info.record);
        // The latch is cleared first, so modeError carries only the message of this
        // ChooseSecondaryImage call and not one left by an earlier call.
        ResetErrorLatch();
        info.hasMode = ChooseSecondaryImage(&info.trailer, &info.mode, &info.imageOffset) != 0;
        if (!info.hasMode) {
            info.modeError = AsTerminalText(errorLatch.text);
        }
    }
    return info;
}

#if defined(_WIN32)
// Thin wrappers over the platform's descriptor calls, so the sink below reads the same on Windows
// and POSIX.
static long ReadFd(int fd, char* bytes, unsigned size) {
    return _read(fd, bytes, size);
}
static void CloseFd(int fd) {
    _close(fd);
}
static std::FILE* StreamOfFd(int fd) {
    return _fdopen(fd, "wb");
}
#else
static long ReadFd(int fd, char* bytes, unsigned size) {
    return long(read(fd, bytes, size));
}
static void CloseFd(int fd) {
    close(fd);
}
static std::FILE* StreamOfFd(int fd) {
    return fdopen(fd, "wb");
}
#endif

// A write-only stream that counts what is written to it, and keeps its first
// `keepLimit` bytes in *keep when `keep` is given: the write end of a pipe
// whose read end a thread drains. (A stream of one's own functions exists
// only in glibc; a pipe exists everywhere.)
class CountingSink {
   public:
    // Opens the pipe, wraps its write end in a stdio stream and starts the drain thread. Any
    // failure leaves through FailBad; both ends are closed first when only the stream could not be
    // made.
    CountingSink(std::vector<unsigned char>* keep, size_t keepLimit) {
        int fds[2];
        if (!OpenPipe(fds)) {
            FailBad(std::string("cannot measure the stream: ") + std::strerror(errno));
        }
        readEnd_ = fds[0];
        stream_ = StreamOfFd(fds[1]);
        if (!stream_) {
            CloseFd(fds[1]);
            CloseFd(readEnd_);
            FailBad("out of memory");
        }
        // A 64 KiB buffer on the write side gathers the expander's small writes into large pipe
        // writes.
        std::setvbuf(stream_, nullptr, _IOFBF, 1 << 16);
        // The thread reads until read returns 0 or an error, which happens once the write end is
        // closed. Only this thread touches keep, so the caller must not look at it before Close
        // has joined the thread.
        drain_ = std::thread([this, keep, keepLimit] {
            char chunk[1 << 16];
            long n;
            while ((n = ReadFd(readEnd_, chunk, sizeof chunk)) > 0) {
                counted_ += (unsigned long long)n;
                // Keeping stops at keepLimit while counting goes on. With keepLimit 100 and two
                // 64-byte chunks, the first chunk is kept whole and 36 bytes of the second, and
                // counted_ reaches 128.
                if (keep && keep->size() < keepLimit) {
                    size_t room = keepLimit - keep->size();
                    size_t take = size_t(n) < room ? size_t(n) : room;
                    keep->insert(keep->end(), chunk, chunk + take);
                }
            }
        });
    }
    // Closing in the destructor joins the thread even when a FailBad exception unwinds past the
    // sink; a std::thread destroyed while joinable terminates the program.
    ~CountingSink() { Close(); }
    std::FILE* stream() const { return stream_; }
    // Ends the stream and gives the number of bytes written to it.
    unsigned long long Close() {
        // The order is needed. fclose flushes and closes the write end, which lets the drain
        // thread see end of file; only then can join return, and the read end is closed once the
        // thread no longer reads it. A second call finds stream_ null and only returns the count.
        if (stream_) {
            std::fclose(stream_);
            stream_ = nullptr;
            drain_.join();
            CloseFd(readEnd_);
        }
        return counted_;
    }

   private:
    std::FILE* stream_ = nullptr;
    int readEnd_ = -1;
    std::thread drain_;
    unsigned long long counted_ = 0;
};

StreamInfo MeasureStream(std::FILE* container, uint32_t offset, std::vector<unsigned char>* keep,
                         size_t keepLimit) {
    StreamInfo info;
    // A failed seek gives a zeroed StreamInfo: size 0, position 0, not ended by a marker.
    if (!SeekToPosition(container, offset)) {
        return info;
    }
    BitReader* reader = CreateBitReader(container);
    if (!reader) {
        FailBad("out of memory");
    }
    CountingSink sink(keep, keepLimit);
    ExpandLzss(reader, sink.stream());
    // The input ran out when the last fetch found no byte.
    info.endedByMarker = reader->currentByte >= 0 || reader->mask != 0x80;
    ReleaseBitReader(reader);
    // The sink is closed before the size is taken, so the count includes bytes still held in the
    // stdio buffer.
    info.expandedSize = sink.Close();
    long long position = TellFile(container);
    // A negative position from TellFile is reported as 0.
    info.endPosition = position < 0 ? 0 : (unsigned long long)position;
    return info;
}

std::string Crc32Text(uint32_t crc32) {
    char text[9];
    // "%08x" gives exactly 8 digits for any 32-bit value, which fits the 9-byte buffer with its
    // terminator; 0x1a2b gives "00001a2b".
    std::snprintf(text, sizeof text, "%08x", crc32);
    return text;
}

IntegrityFigures ComputeIntegrityFigures(std::FILE* container, const ContainerInfo& info) {
    IntegrityFigures figures;
    if (!SeekToPosition(container, info.imageOffset)) {
        return figures;
    }
    BitReader* reader = CreateBitReader(container);
    if (!reader) {
        FailBad("out of memory");
    }
    CountingSink sink(nullptr, 0);
    ExpansionCheck check;
    // 2^32 - 1 is the most a uint32_t expandedSize can hold; a stream that would reach 2^32 bytes
    // makes ExpandLzssChecked return 0, and the figures stay incomplete.
    check.limit = 0xFFFFFFFFu;
    int withinLimit = ExpandLzssChecked(reader, sink.stream(), &check);
    ReleaseBitReader(reader);
    // The sink only receives the output; its count is not used, because check.produced gives the
    // size.
    sink.Close();
    if (!withinLimit) {
        return figures;
    }
    // The CRC of the expansion is carried on over the blobs, so the final value covers the image
    // followed by each non-empty blob, in slot order.
    uint32_t crc = check.crc32;
    // Static to keep 64 KiB off the stack; that shared buffer means this function must not run on
    // two threads at once.
    static unsigned char chunk[1 << 16];
    for (const PayloadSlot& blob : info.trailer.setupInfo) {
        // An empty blob is skipped without a seek, so a (0, 0) slot is never read.
        if (blob.length == 0) {
            continue;
        }
        if (!SeekToPosition(container, blob.offset)) {
            return figures;
        }
        for (uint32_t left = blob.length; left > 0;) {
            size_t want = left < sizeof chunk ? size_t(left) : sizeof chunk;
            // A short read leaves the figures incomplete, rather than hashing part of a blob.
            if (std::fread(chunk, 1, want, container) != want) {
                return figures;
            }
            crc = Crc32Update(crc, chunk, want);
            left -= uint32_t(want);
        }
    }
    figures.complete = true;
    // expandedSize counts only the expanded image, while crc32 also covers the blobs.
    figures.expandedSize = check.produced;
    figures.crc32 = crc;
    return figures;
}

}  // namespace kivpack
