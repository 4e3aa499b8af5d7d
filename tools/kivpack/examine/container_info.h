// What kivpack learns about a container by reading it the way the
// bootstrapper does, shared by list and verify.
#ifndef KIV_TOOLS_KIVPACK_CONTAINER_INFO_H
#define KIV_TOOLS_KIVPACK_CONTAINER_INFO_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "container/container_trailer.h"
#include "container/find_trailer.h"
#include "container/integrity_record.h"
#include "container/stored_record.h"
#include "container/launch_mode.h"

namespace kivpack {

struct StreamInfo {
    unsigned long long expandedSize = 0;
    unsigned long long endPosition = 0;  // just past the byte with the end marker's last bit
    bool endedByMarker = false;          // false: the input ran out first
};

struct ContainerInfo {
    unsigned long long fileSize = 0;
    bool valid = false;  // the trailer's signature matched
    ContainerTrailer trailer{};
    TrailerPlace place{};      // where the trailer stands; place.isSigned for a signed setup
    IntegrityRecord record{};  // record.counts: the bootstrapper will check it
    StoredRecord stored{};     // which images are kept as they are (stored.mark: whether it counts)
    bool hasMode = false;      // the bootstrapper would choose an image
    LaunchMode mode = LaunchMode::Library;
    uint32_t imageOffset = 0;
    std::string modeError;  // its message when it would not
};

// Reads the trailer and the mode choice of `container`.
ContainerInfo ExamineContainer(std::FILE* container);

// Expands the stream at `offset` into nothing, counting bytes; the offset
// must be usable (below 2^31). With `keep`, the first `keepLimit` bytes of
// what it expands to are kept there.
StreamInfo MeasureStream(std::FILE* container, uint32_t offset,
                         std::vector<unsigned char>* keep = nullptr, size_t keepLimit = 0);

// What an integrity record of the container would have to hold, worked out
// as the bootstrapper does (the expansion is held to 2^32 - 1 bytes).
struct IntegrityFigures {
    bool complete = false;  // false: the chosen image's stream makes 2^32 bytes or
                            // more, or a non-empty blob cannot be read whole
    uint32_t expandedSize = 0;
    uint32_t crc32 = 0;
};

// A CRC-32 as kivpack shows it: 8 lowercase hexadecimal digits.
std::string Crc32Text(uint32_t crc32);

// Works out the figures for a container whose image the bootstrapper would
// choose (info.hasMode).
IntegrityFigures ComputeIntegrityFigures(std::FILE* container, const ContainerInfo& info);

}  // namespace kivpack

#endif
