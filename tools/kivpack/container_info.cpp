#include "tools/kivpack/container_info.h"

#include <cstring>

#include "container/bit_reader.h"
#include "container/lzss_expand.h"
#include "container/rewrite.h"
#include "tools/kivpack/cli.h"

namespace kivpack {

ContainerInfo InspectContainer(std::FILE* container) {
    ContainerInfo info;
    info.fileSize = FileSize(container);
    info.valid = FindContainerTrailer(container, &info.trailer, &info.place) != 0;
    if (info.valid) {
        ResetErrorLatch();
        info.hasMode = ChooseSecondaryImage(&info.trailer, &info.mode, &info.imageOffset) != 0;
        if (!info.hasMode) {
            info.modeError = AsTerminalText(errorLatch.text);
        }
    }
    return info;
}

// What a measuring sink has seen.
struct Sink {
    unsigned long long counted = 0;
    std::vector<unsigned char>* keep = nullptr;
    size_t keepLimit = 0;
};

// A write-only stream that counts what is written to it and keeps its
// beginning when asked to.
static ssize_t CountWrite(void* cookie, const char* data, size_t size) {
    Sink* sink = static_cast<Sink*>(cookie);
    sink->counted += size;
    if (sink->keep && sink->keep->size() < sink->keepLimit) {
        size_t room = sink->keepLimit - sink->keep->size();
        sink->keep->insert(sink->keep->end(), data, data + (size < room ? size : room));
    }
    return ssize_t(size);
}

StreamInfo MeasureStream(std::FILE* container, uint32_t offset, std::vector<unsigned char>* keep,
                         size_t keepLimit) {
    StreamInfo info;
    Sink counted;
    counted.keep = keep;
    counted.keepLimit = keepLimit;
    cookie_io_functions_t io{};
    io.write = CountWrite;
    std::FILE* sink = fopencookie(&counted, "wb", io);
    if (!sink) {
        FailBad("out of memory");
    }
    std::setvbuf(sink, nullptr, _IOFBF, 1 << 16);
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
    info.expandedSize = counted.counted;
    long position = std::ftell(container);
    info.endPosition = position < 0 ? 0 : (unsigned long long)position;
    return info;
}

}  // namespace kivpack
