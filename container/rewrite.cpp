#include "container/rewrite.h"

#include <cstring>

#include "container/crc32.h"
#include "container/find_trailer.h"
#include "container/image_decoder.h"
#include "container/stored_record.h"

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

namespace {

// Where the rewritten container goes: every write is checked, then counted
// and reported to the progress callback, if any.
struct SecondaryOutput {
    std::FILE* file;
    const WriteProgress* progress;
    uint64_t done;
};

int WriteToOutput(void* context, const unsigned char* bytes, size_t count) {
    SecondaryOutput* output = static_cast<SecondaryOutput*>(context);
    if (std::fwrite(bytes, count, 1, output->file) != 1) {
        return 0;
    }
    output->done += count;
    if (output->progress) {
        output->progress->advance(output->progress->context, output->done);
    }
    return 1;
}

}  // namespace

// CopySlot through `output` that also folds every chunk it writes into *crc,
// when not null, and tells a failed read (0) from a failed write
// (kCopyWriteFailed).
enum { kCopyWriteFailed = -1 };
static int CopyBlob(std::FILE* source, SecondaryOutput* output, uint32_t offset, uint32_t length,
                    uint32_t* newOffset, uint32_t* newLength, uint32_t* crc) {
    if (length == 0) {
        *newOffset = 0;
        *newLength = 0;
        return 1;
    }
    int seeked = SeekToPosition(source, offset);
    *newOffset = uint32_t(std::ftell(output->file));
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
        if (!WriteToOutput(output, buffer, chunk)) {
            return kCopyWriteFailed;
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
    SecondaryOutput output = {destination, nullptr, 0};
    return CopyBlob(source, &output, offset, length, newOffset, newLength, nullptr) > 0;
}

// Gives WriteFailed (the caller that knows the system asks for its reason).
static SecondaryWrite ReportWriteFailure() {
    return SecondaryWrite::WriteFailed;
}

SecondaryWrite WriteSecondarySetup(std::FILE* container, const ContainerTrailer* trailer,
                                   const IntegrityRecord* record, uint32_t imageOffset,
                                   std::FILE* output, const WriteProgress* progress) {
    StoredRecord stored = {StoredMark::None, 0};
    if (record->counts) {
        stored = ReadStoredRecord(container, record->trailerPosition, trailer, record);
        if (stored.mark == StoredMark::Damaged) {
            return SecondaryWrite::Damaged;
        }
    }
    const PayloadSlot* image = imageOffset == trailer->programImage.offset ? &trailer->programImage
                                                                           : &trailer->libraryImage;
    SeekToPosition(container, imageOffset);  // checked by ChooseSecondaryImage
    SecondaryOutput sink = {output, progress, 0};
    OutputSink outputSink = {&WriteToOutput, &sink};
    ImageRun run =
        ImageIsStored(&stored, trailer, image)
            ? CopyStoredImage(container, image->length, &outputSink)
            : DecodeImage(container, record->counts ? record->expandedSize : kNoLimit, &outputSink);
    if (run.outcome == ImageOutcome::WriteFailed) {
        return ReportWriteFailure();
    }
    // A stream that makes more than the record allows is damaged, and
    // whatever follows is not worth copying. So is a setup.exe whose own
    // bytes cannot be read: what it would hand over is not what was packed.
    // A stream that just ends is no error to the format; the record, when
    // there is one, judges the bytes below.
    if (run.outcome == ImageOutcome::OverLimit || run.outcome == ImageOutcome::ReadFailed) {
        return SecondaryWrite::Damaged;
    }

    ContainerTrailer newTrailer;
    std::memset(&newTrailer, 0, sizeof newTrailer);
    std::memcpy(newTrailer.signature, kContainerSignature, kSignatureSize);
    uint32_t crc = run.crc32;
    for (int i = 0; i < kSetupInfoCount; ++i) {
        int copied =
            CopyBlob(container, &sink, trailer->setupInfo[i].offset, trailer->setupInfo[i].length,
                     &newTrailer.setupInfo[i].offset, &newTrailer.setupInfo[i].length, &crc);
        if (copied == kCopyWriteFailed) {
            return ReportWriteFailure();
        }
        if (!copied) {
            return SecondaryWrite::Failed;
        }
    }
    if (record->counts && (run.produced != record->expandedSize || crc != record->crc32)) {
        return SecondaryWrite::Damaged;
    }
    if (!WriteContainerTrailer(output, &newTrailer)) {
        return ReportWriteFailure();
    }
    return SecondaryWrite::Written;
}
