#include "container/rewrite.h"

#include <cstring>

#include "container/bit_reader.h"
#include "container/crc32.h"
#include "container/find_trailer.h"
#include "container/lzss_expand.h"

enum { kCopyChunk = 4096 };

SetupFailure LoadContainerTrailer(std::FILE* container, ContainerTrailer* trailer,
                                  IntegrityRecord* record) {
    TrailerPlace place;
    if (!FindContainerTrailer(container, trailer, &place)) {
        std::memset(record, 0, sizeof *record);
        return SetupFailure::Damaged;
    }
    ReadIntegrityRecord(container, place.position, trailer, record);
    return SetupFailure::None;
}

SetupFailure ChooseSecondaryImage(const ContainerTrailer* trailer, LaunchMode* mode,
                                  uint32_t* imageOffset) {
    if (trailer->programImage.offset != 0) {
        *mode = LaunchMode::Program;
        *imageOffset = trailer->programImage.offset;
    } else if (trailer->libraryImage.offset != 0) {
        *mode = LaunchMode::Library;
        *imageOffset = trailer->libraryImage.offset;
    } else {
        return SetupFailure::NoImage;
    }
    return IsUsablePosition(*imageOffset) ? SetupFailure::None : SetupFailure::Damaged;
}

// CopySlot that also folds every chunk it writes into *crc, when not null,
// and tells a failed read (0) from a failed write (kExpansionWriteFailed).
static int CopyBlob(std::FILE* source, std::FILE* destination, uint32_t offset, uint32_t length,
                    uint32_t* newOffset, uint32_t* newLength, uint32_t* crc) {
    if (length == 0) {
        *newOffset = 0;
        *newLength = 0;
        return 1;
    }
    int seeked = SeekToPosition(source, offset);
    *newOffset = uint32_t(std::ftell(destination));
    *newLength = length;
    if (!seeked) {
        return 0;
    }
    static unsigned char buffer[kCopyChunk];
    uint32_t remaining = length;
    while (remaining > 0) {
        size_t chunk = remaining < uint32_t(kCopyChunk) ? remaining : uint32_t(kCopyChunk);
        if (std::fread(buffer, chunk, 1, source) != 1) {
            return 0;
        }
        if (std::fwrite(buffer, chunk, 1, destination) != 1) {
            return kExpansionWriteFailed;
        }
        if (crc) {
            *crc = Crc32Update(*crc, buffer, chunk);
        }
        remaining -= uint32_t(chunk);
    }
    return 1;
}

int CopySlot(std::FILE* source, std::FILE* destination, uint32_t offset, uint32_t length,
             uint32_t* newOffset, uint32_t* newLength) {
    return CopyBlob(source, destination, offset, length, newOffset, newLength, nullptr) > 0;
}

// Gives WriteFailed (the caller that knows the system asks for its reason).
static SecondaryWrite ReportWriteFailure() {
    return SecondaryWrite::WriteFailed;
}

SecondaryWrite WriteSecondarySetup(std::FILE* container, const ContainerTrailer* trailer,
                                   const IntegrityRecord* record, uint32_t imageOffset,
                                   std::FILE* output) {
    SeekToPosition(container, imageOffset);  // checked by ChooseSecondaryImage
    BitReader* reader = CreateBitReader(container);
    if (!reader) {
        // Without a reader nothing can be expanded; going on would hand over
        // a file that holds only the blobs and call that success.
        return SecondaryWrite::Failed;
    }
    ExpansionCheck check;
    check.limit = record->expandedSize;
    int withinLimit =
        record->counts ? ExpandLzssChecked(reader, output, &check) : ExpandLzss(reader, output);
    ReleaseBitReader(reader);
    if (withinLimit == kExpansionWriteFailed) {
        return ReportWriteFailure();
    }
    if (!withinLimit) {
        // The stream makes more than the record allows: damaged, and whatever
        // follows is not worth copying.
        return SecondaryWrite::Damaged;
    }

    ContainerTrailer newTrailer;
    std::memset(&newTrailer, 0, sizeof newTrailer);
    std::memcpy(newTrailer.signature, kContainerSignature, kSignatureSize);
    for (int i = 0; i < kSetupInfoCount; ++i) {
        int copied =
            CopyBlob(container, output, trailer->setupInfo[i].offset, trailer->setupInfo[i].length,
                     &newTrailer.setupInfo[i].offset, &newTrailer.setupInfo[i].length,
                     record->counts ? &check.crc32 : nullptr);
        if (copied == kExpansionWriteFailed) {
            return ReportWriteFailure();
        }
        if (!copied) {
            return SecondaryWrite::Failed;
        }
    }
    if (record->counts &&
        (check.produced != record->expandedSize || check.crc32 != record->crc32)) {
        return SecondaryWrite::Damaged;
    }
    if (!WriteContainerTrailer(output, &newTrailer)) {
        return ReportWriteFailure();
    }
    return SecondaryWrite::Written;
}
