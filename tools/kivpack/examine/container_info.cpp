/*
 * Reads a container the way the bootstrapper does: its trailer, integrity record, stored record
 * and chosen image, turning a refused choice into the setup's English text. MeasureStream and
 * ComputeIntegrityFigures hand the image decoder an OutputSink backed by KeepingSink, which at
 * most keeps a prefix of the output, while the decoder's run supplies the produced and consumed
 * counts and the CRC-32. ComputeIntegrityFigures copies a stored image instead of decoding it,
 * then carries the CRC on over every non-empty setup information blob.
 */
#include "tools/kivpack/examine/container_info.h"

#include <algorithm>
#include <cstring>

#include "container/crc32.h"
#include "container/image_decoder.h"
#include "container/rewrite.h"
#include "container/setup_texts.h"
#include "tools/kivpack/support/cli.h"
#include "tools/kivpack/support/file_system.h"

namespace kivpack {

ContainerInfo ExamineContainer(std::FILE* container) {
    ContainerInfo info;
    info.fileSize = FileSize(container);
    info.valid = FindContainerTrailer(container, &info.trailer, &info.place) != 0;
    if (info.valid) {
        ReadIntegrityRecord(container, info.place.position, &info.trailer, &info.record);
        // The stored record is read after the integrity record and is given it along with the
        // trailer.
        info.stored = ReadStoredRecord(container, info.place.position, &info.trailer, &info.record);
        SetupFailure failure = ChooseSecondaryImage(&info.trailer, &info.mode, &info.imageOffset);
        // Only SetupFailure::None counts as a chosen mode; any other code is kept as text in
        // modeError.
        info.hasMode = failure == SetupFailure::None;
        if (!info.hasMode) {
            info.modeError = AsTerminalText(EnglishSetupText(unsigned(failure)));
        }
    }
    return info;
}

namespace {

// Takes the decoder's blocks: counts nothing (the run does), keeps the first
// `limit` bytes in `keep` when there is one.
struct KeepingSink {
    std::vector<unsigned char>* keep;
    size_t limit;

    static int Write(void* context, const unsigned char* bytes, size_t count) {
        KeepingSink* self = static_cast<KeepingSink*>(context);
        // Keeps bytes only up to limit: with limit 10, 8 already held and a block of 5, only the
        // first 2 are added.
        if (self->keep && self->keep->size() < self->limit) {
            size_t take = std::min(count, self->limit - self->keep->size());
            self->keep->insert(self->keep->end(), bytes, bytes + take);
        }
        // Returns 1 for every block, whether kept or not, and also when keep is null.
        return 1;
    }
};

}  // namespace

StreamInfo MeasureStream(std::FILE* container, uint32_t offset, std::vector<unsigned char>* keep,
                         size_t keepLimit) {
    StreamInfo info;
    if (!SeekToPosition(container, offset)) {
        return info;
    }
    KeepingSink keeping = {keep, keepLimit};
    OutputSink sink = {&KeepingSink::Write, &keeping};
    ImageRun run = DecodeImage(container, kNoLimit, &sink);
    // A read error throws; any other outcome besides Finished leaves endedByMarker false but still
    // reports the counts so far.
    if (run.outcome == ImageOutcome::ReadFailed) {
        FailBad("cannot read the setup: a read error inside an image stream");
    }
    info.endedByMarker = run.outcome == ImageOutcome::Finished;
    info.expandedSize = run.produced;
    // The end position is the start offset plus the bytes the decoder consumed.
    info.endPosition = offset + run.consumed;
    return info;
}

std::string Crc32Text(uint32_t crc32) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", crc32);
    return text;
}

IntegrityFigures ComputeIntegrityFigures(std::FILE* container, const ContainerInfo& info) {
    IntegrityFigures figures;
    if (!SeekToPosition(container, info.imageOffset)) {
        return figures;
    }
    KeepingSink keeping = {nullptr, 0};
    OutputSink sink = {&KeepingSink::Write, &keeping};
    // The chosen slot follows the mode and gives the length to copy when the image is stored.
    const PayloadSlot& chosen =
        info.mode == LaunchMode::Program ? info.trailer.programImage : info.trailer.libraryImage;
    // A stored image is its bytes as they are; a file that ends inside it
    // falls short of the size the record holds.
    ImageRun run = ImageIsStored(&info.stored, &info.trailer, &chosen)
                       ? CopyStoredImage(container, chosen.length, &sink)
                       : DecodeImage(container, 0xFFFFFFFFu, &sink);
    // Finished and InputEnded both give figures; any other outcome, ReadFailed among them, leaves
    // them incomplete.
    if (run.outcome != ImageOutcome::Finished && run.outcome != ImageOutcome::InputEnded) {
        return figures;
    }
    uint32_t crc = run.crc32;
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
    // The run's produced count is narrowed to 32 bits here.
    figures.expandedSize = uint32_t(run.produced);
    figures.crc32 = crc;
    return figures;
}

}  // namespace kivpack
