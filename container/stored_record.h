// The stored record: 12 bytes directly in front of a container's integrity
// record that mark an image as stored, its bytes kept as they are instead of
// as a compressed stream. doc/container_format.md describes it.
//
// File form: the 8 ASCII bytes "KivStore", then a u32 little-endian set of
// marks: bit 0 the program image is stored, bit 1 the library image. A
// reader that knows no stored record expands a stored image as a stream;
// the integrity record, which covers the image's real bytes, then fails and
// the setup is refused as damaged rather than handed over.
#ifndef KIV_CONTAINER_STORED_RECORD_H
#define KIV_CONTAINER_STORED_RECORD_H

#include <cstdint>
#include <cstdio>

#include "container/container_trailer.h"
#include "container/integrity_record.h"

enum {
    kStoredRecordSize = 12,
    kStoredMagicSize = 8,
    kStoredProgramImage = 1,
    kStoredLibraryImage = 2,
};

// The 8 magic bytes, without a terminating zero in the file.
extern const char kStoredMagic[kStoredMagicSize + 1];

// What the bytes in front of the integrity record say.
enum class StoredMark : unsigned char {
    None,     // no stored record that counts: every image is a stream
    Counts,   // a record that counts; `marks` says which images are stored
    Damaged,  // a record that counts but cannot be true: the setup is damaged
};

struct StoredRecord {
    StoredMark mark;
    uint32_t marks;  // kStoredProgramImage | kStoredLibraryImage; 0 unless Counts
};

// The 12-byte file form of a record with `marks`.
void EncodeStoredRecord(uint32_t marks, unsigned char bytes[kStoredRecordSize]);

// Reads `bytes`, the 12 bytes in front of the integrity record of a trailer
// at `trailerPosition` (nullptr when they could not be read). The record
// counts only when `integrity` counts, the trailer stands at 28 or later,
// the 12 bytes lie outside the extent [offset, offset + length), in 64 bits,
// of every slot whose length is not 0, and the magic matches byte for byte;
// otherwise the mark is None. A record that counts is Damaged when it sets a
// bit other than the two marks, marks an image that is not present, or
// marks the image the bootstrapper chooses (the program image when both are
// present) while that slot's length differs from the integrity record's
// expanded size.
StoredRecord InterpretStoredRecord(const unsigned char* bytes, uint32_t trailerPosition,
                                   const ContainerTrailer* trailer,
                                   const IntegrityRecord* integrity);

// InterpretStoredRecord over the bytes read from `container`. Leaves the
// stream positioned anywhere.
StoredRecord ReadStoredRecord(std::FILE* container, uint32_t trailerPosition,
                              const ContainerTrailer* trailer, const IntegrityRecord* integrity);

// Whether `record` marks the image in `slot` (the trailer's programImage or
// libraryImage) as stored.
int ImageIsStored(const StoredRecord* record, const ContainerTrailer* trailer,
                  const PayloadSlot* slot);

#endif
