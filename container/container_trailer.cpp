/*
 * Reads and writes the trailer at the end of a container file: twelve little-endian 32-bit
 * integers, the offset and length of six payload slots, then the signature at byte 48. Decoding
 * and encoding share SlotField's map of integer to field. ReadContainerTrailer takes the file
 * size, seeks to the last kTrailerSize bytes, decodes them and accepts them only with the
 * signature; WriteContainerTrailer writes the same layout at the stream's current position.
 * SlotClaimsSpan tells whether any non-empty slot overlaps a byte range.
 */
#include "container/container_trailer.h"

#include <cstring>

#include "common/little_endian.h"

const char kContainerSignature[kSignatureSize + 1] = "KivSetup";

// The twelve integers in file order, so decoding and encoding share one map.
static uint32_t* SlotField(ContainerTrailer* t, int i) {
    PayloadSlot* slots[6] = {&t->programImage, &t->libraryImage, &t->setupInfo[0],
                             &t->setupInfo[1], &t->setupInfo[2], &t->setupInfo[3]};
    // Integer i is slot i / 2, its offset when i is even and its length when odd: i = 5 is
    // setupInfo[0].length.
    PayloadSlot* s = slots[i / 2];
    return (i % 2) ? &s->length : &s->offset;
}

void DecodeContainerTrailer(const unsigned char bytes[kTrailerSize], ContainerTrailer* trailer) {
    for (int i = 0; i < 12; ++i) {
        *SlotField(trailer, i) = LoadLe32(bytes + 4 * i);
    }
    std::memcpy(trailer->signature, bytes + 48, kSignatureSize);
}

void EncodeContainerTrailer(const ContainerTrailer* trailer, unsigned char bytes[kTrailerSize]) {
    // SlotField takes a non-constant trailer, so the encoder reads through a copy.
    ContainerTrailer copy = *trailer;
    for (int i = 0; i < 12; ++i) {
        StoreLe32(bytes + 4 * i, *SlotField(&copy, i));
    }
    std::memcpy(bytes + 48, trailer->signature, kSignatureSize);
}

int HasContainerSignature(const ContainerTrailer* trailer) {
    return std::memcmp(trailer->signature, kContainerSignature, kSignatureSize) == 0;
}

int SeekToPosition(std::FILE* stream, uint32_t position) {
    // A position that IsUsablePosition refuses is never converted to long.
    if (!IsUsablePosition(position)) {
        return 0;
    }
    return std::fseek(stream, long(position), SEEK_SET) == 0;
}

long ContainerFileSize(std::FILE* stream) {
    if (std::fseek(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    long size = std::ftell(stream);
    // Only where `long` is wider than 32 bits can a size pass 2^31 - 1.
    if (size < 0 || (unsigned long)size > 0x7fffffffUL) {
        return -1;
    }
    return size;
}

int ReadContainerTrailer(std::FILE* container, ContainerTrailer* trailer) {
    // Cleared first, so a failed read leaves no stale fields.
    std::memset(trailer, 0, sizeof *trailer);
    long size = ContainerFileSize(container);
    // Also catches the -1 that ContainerFileSize gives on failure.
    if (size < kTrailerSize || std::fseek(container, size - kTrailerSize, SEEK_SET) != 0) {
        return 0;
    }
    unsigned char bytes[kTrailerSize];
    if (std::fread(bytes, 1, kTrailerSize, container) != kTrailerSize) {
        return 0;
    }
    DecodeContainerTrailer(bytes, trailer);
    // The fields are filled either way; only the signature decides the result.
    return HasContainerSignature(trailer);
}

int WriteContainerTrailer(std::FILE* stream, const ContainerTrailer* trailer) {
    unsigned char bytes[kTrailerSize];
    EncodeContainerTrailer(trailer, bytes);
    // One item of kTrailerSize bytes, so 1 means the whole trailer was written.
    return std::fwrite(bytes, kTrailerSize, 1, stream) == 1;
}

int SlotClaimsSpan(const ContainerTrailer* trailer, uint64_t first, uint64_t end) {
    const PayloadSlot* slots[2 + kSetupInfoCount] = {
        &trailer->programImage, &trailer->libraryImage, &trailer->setupInfo[0],
        &trailer->setupInfo[1], &trailer->setupInfo[2], &trailer->setupInfo[3]};
    for (const PayloadSlot* slot : slots) {
        // Summed in 64 bits so offset + length cannot wrap. Spans are half-open: a slot at 100 of
        // length 50 covers [100, 150), meets [140, 200) and misses [150, 200); a slot of length 0
        // claims nothing.
        uint64_t slotEnd = uint64_t(slot->offset) + slot->length;
        if (slot->length != 0 && slot->offset < end && first < slotEnd) {
            return 1;
        }
    }
    return 0;
}
