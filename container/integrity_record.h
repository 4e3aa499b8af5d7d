// The integrity record: 16 bytes directly in front of a container's trailer
// that let the bootstrapper refuse a setup damaged on disk or in transit
// before anything of it runs. doc/container_format.md describes it.
//
// File form: the 8 ASCII bytes "KivCheck", the expanded size of the image
// (u32, little-endian), and the CRC-32 (zlib's, see crc32.h) of exactly the
// bytes the bootstrapper writes before its new trailer: the expanded image it
// chooses, then the non-empty setup information blobs in slot order. A
// container without one is read as before, unchecked.
#ifndef KIV_CONTAINER_INTEGRITY_RECORD_H
#define KIV_CONTAINER_INTEGRITY_RECORD_H

#include <cstdint>
#include <cstdio>

#include "container/container_trailer.h"

enum { kIntegrityRecordSize = 16, kIntegrityMagicSize = 8 };

// The 8 magic bytes, without a terminating zero in the file.
extern const char kIntegrityMagic[kIntegrityMagicSize + 1];

struct IntegrityRecord {
    int counts;             // 1: found where it counts; 0: none, nothing is checked
    uint32_t expandedSize;  // the chosen image's expanded size
    uint32_t crc32;         // CRC-32 of the expanded image and the non-empty blobs
    // Where the trailer behind it starts (0 unless it counts): the stored
    // record stands in front of this record.
    uint32_t trailerPosition;
};

// The 16-byte file form of a record holding `expandedSize` and `crc32`.
void EncodeIntegrityRecord(uint32_t expandedSize, uint32_t crc32,
                           unsigned char bytes[kIntegrityRecordSize]);

// Whether a record in front of a trailer that starts at file position
// `trailerPosition` may count: the trailer stands at 16 or later, and the
// record's 16 bytes lie outside the extent [offset, offset + length),
// computed in 64 bits, of every slot of `trailer` (images included) whose
// length is not 0. A record that some slot claims is part of that piece's
// data, never a record.
int IntegrityRecordPlaceCounts(uint32_t trailerPosition, const ContainerTrailer* trailer);

// Reads the record in front of the trailer at `trailerPosition` (where
// FindContainerTrailer found it: the end of the file, or in front of a
// certificate table). Sets record->counts to 1 with the two fields when its
// place counts and its magic matches byte for byte (and trailerPosition
// with them); otherwise record->counts is 0 (and the fields 0), also when
// the bytes cannot be read. Gives record->counts. Leaves the stream
// positioned anywhere.
int ReadIntegrityRecord(std::FILE* container, uint32_t trailerPosition,
                        const ContainerTrailer* trailer, IntegrityRecord* record);

#endif
