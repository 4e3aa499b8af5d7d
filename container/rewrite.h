// The platform-free core of the extraction: from an open container to the
// rewritten container (expanded image, non-empty setup information blobs, new
// trailer). The bootstrapper wraps it with its own file and a temporary file;
// `kivpack extract` wraps it with the files it is given. Nothing here reports:
// every failure comes back as a value, and the caller chooses the text.
#ifndef KIV_CONTAINER_REWRITE_H
#define KIV_CONTAINER_REWRITE_H

#include <cstdint>
#include <cstdio>

#include "container/container_trailer.h"
#include "container/integrity_record.h"
#include "container/launch_mode.h"
#include "container/setup_failure.h"

// Reads the container's trailer with FindContainerTrailer: from the end of
// the file, or, in a signed setup, from in front of its certificate table;
// then the integrity record in front of it with ReadIntegrityRecord
// (record->counts 0 when there is none that counts). Gives 1 when the
// trailer is valid; otherwise gives Damaged.
SetupFailure LoadContainerTrailer(std::FILE* container, ContainerTrailer* trailer,
                                  IntegrityRecord* record);

// Chooses the image to expand: the program image when its offset is not 0,
// else the library image. Sets *mode and *imageOffset and gives None. With
// no image it gives NoImage ("This application requires a\r\n32-bit version
// of Windows."); with an image offset that cannot be a file position (2^31 or
// more) it gives Damaged, rather than expanding whatever a wrapped-around
// seek would find.
SetupFailure ChooseSecondaryImage(const ContainerTrailer* trailer, LaunchMode* mode,
                                  uint32_t* imageOffset);

// Copies one setup information blob from `source` to the end of `destination`
// in chunks of 4096 bytes. A blob of length 0 copies nothing and gives the new
// slot (0, 0) without touching the source. Otherwise *newOffset is set to the
// destination's current position and *newLength to `length` before any byte
// moves. Gives 1 when every chunk was read and written whole, 0 otherwise
// (including an offset of 2^31 or more); it reports nothing itself.
int CopySlot(std::FILE* source, std::FILE* destination, uint32_t offset, uint32_t length,
             uint32_t* newOffset, uint32_t* newLength);

// The outcomes of WriteSecondarySetup.
enum class SecondaryWrite {
    Written,      // the rewritten container is complete
    Failed,       // a blob could not be read: CopyFailed
    Damaged,      // the stream or the integrity record did not hold: Damaged
    WriteFailed,  // a write to the output failed: WriteFailed
};

// Where WriteSecondarySetup says how far it has got: `advance` is called
// with the bytes written so far (image and blobs, not the trailer) after
// each write of at most 256 KiB, so a window can take its messages there.
// The container code knows no window; the caller brings one.
struct WriteProgress {
    void (*advance)(void* context, uint64_t done);
    void* context;
};

// The failure that an outcome of WriteSecondarySetup stands for; None for
// Written.
inline SetupFailure SecondaryWriteFailure(SecondaryWrite written) {
    return written == SecondaryWrite::Written   ? SetupFailure::None
           : written == SecondaryWrite::Failed  ? SetupFailure::CopyFailed
           : written == SecondaryWrite::Damaged ? SetupFailure::Damaged
                                                : SetupFailure::WriteFailed;
}

// Writes the rewritten container to `output`, from its current position:
// expands the image at `imageOffset` (or, when the stored record marks it
// as stored, copies its bytes as they are), appends blobs 0 to 3 with
// CopySlot and ends with the new trailer (the output never carries an
// integrity record). Gives Written on success. When a blob cannot be read
// it stops (no later blob, no trailer) and gives Failed. When `record`
// counts, the expansion stops at once should it go past
// record->expandedSize (then no blob is copied), the CRC is taken as the
// bytes are written, and after the last blob the size and the CRC must
// match; if they do not, it gives Damaged, without a trailer: the caller
// must not hand that output over. A stored record that counts but cannot be
// true, and a read error in the container while the image is read, give
// Damaged too. Every write to `output` is checked (each block of the
// expansion, each chunk of a blob, the trailer): at the first that fails it
// gives WriteFailed at once (the system's reason is the caller's to ask
// for); that output is incomplete and must not be handed over either. Its
// final flush is the caller's, with the close. `progress` may be null.
// Closes neither stream.
SecondaryWrite WriteSecondarySetup(std::FILE* container, const ContainerTrailer* trailer,
                                   const IntegrityRecord* record, uint32_t imageOffset,
                                   std::FILE* output, const WriteProgress* progress);

#endif
