/*
 * Writes and reads the 12-byte stored record that sits in front of the integrity record.
 * EncodeStoredRecord lays down the magic and the little-endian marks. ReadStoredRecord seeks to
 * those bytes and passes them, or null when any step fails, to InterpretStoredRecord, which rules
 * None, Counts or Damaged. ImageIsStored then answers per slot from that result.
 */
#include "container/stored_record.h"

#include <cstring>

#include "common/little_endian.h"

const char kStoredMagic[kStoredMagicSize + 1] = "KivStore";

void EncodeStoredRecord(uint32_t marks, unsigned char bytes[kStoredRecordSize]) {
    std::memcpy(bytes, kStoredMagic, kStoredMagicSize);
    StoreLe32(bytes + kStoredMagicSize, marks);
}

StoredRecord InterpretStoredRecord(const unsigned char* bytes, uint32_t trailerPosition,
                                   const ContainerTrailer* trailer,
                                   const IntegrityRecord* integrity) {
    StoredRecord none = {StoredMark::None, 0};
    const uint32_t inFront = kStoredRecordSize + kIntegrityRecordSize;
    // Checking null first keeps memcmp off a failed read, and the size test stops the subtraction
    // below from wrapping.
    if (!bytes || !integrity->counts || trailerPosition < inFront ||
        std::memcmp(bytes, kStoredMagic, kStoredMagicSize) != 0) {
        return none;
    }
    // With the trailer at 1000 and a 16-byte integrity record, the record spans [972, 984); 64
    // bits keep the end from wrapping.
    uint64_t first = trailerPosition - inFront;
    uint64_t end = first + kStoredRecordSize;
    // Bytes that a slot claims are that piece's data, never a record.
    if (SlotClaimsSpan(trailer, first, end)) {
        return none;
    }
    StoredRecord record = {StoredMark::Counts, LoadLe32(bytes + kStoredMagicSize)};
    const PayloadSlot* chosen =
        trailer->programImage.offset != 0 ? &trailer->programImage : &trailer->libraryImage;
    // For example, marks 4 sets an unknown bit and gives Damaged, as does marking an image whose
    // offset is 0.
    if ((record.marks & ~uint32_t(kStoredProgramImage | kStoredLibraryImage)) != 0 ||
        ((record.marks & kStoredProgramImage) && trailer->programImage.offset == 0) ||
        ((record.marks & kStoredLibraryImage) && trailer->libraryImage.offset == 0) ||
        (ImageIsStored(&record, trailer, chosen) && chosen->length != integrity->expandedSize)) {
        // A stored image is copied by its length: a length that disagrees
        // with the record would hand over too little or too much.
        return StoredRecord{StoredMark::Damaged, 0};
    }
    return record;
}

StoredRecord ReadStoredRecord(std::FILE* container, uint32_t trailerPosition,
                              const ContainerTrailer* trailer, const IntegrityRecord* integrity) {
    unsigned char bytes[kStoredRecordSize];
    const uint32_t inFront = kStoredRecordSize + kIntegrityRecordSize;
    // Short-circuit order means no seek or read happens unless the record could count.
    int read = integrity->counts && trailerPosition >= inFront &&
               SeekToPosition(container, trailerPosition - inFront) &&
               std::fread(bytes, 1, kStoredRecordSize, container) == size_t(kStoredRecordSize);
    return InterpretStoredRecord(read ? bytes : nullptr, trailerPosition, trailer, integrity);
}

int ImageIsStored(const StoredRecord* record, const ContainerTrailer* trailer,
                  const PayloadSlot* slot) {
    // The slot is matched by address, so any pointer other than the trailer's programImage is read
    // as the library image.
    uint32_t mark = slot == &trailer->programImage ? kStoredProgramImage : kStoredLibraryImage;
    return record->mark == StoredMark::Counts && (record->marks & mark) != 0;
}
