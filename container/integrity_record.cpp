/*
 * Writes and reads the 16-byte record that stands in front of a container's trailer: the magic at
 * byte 0, then the expanded size at 8 and the CRC at 12, both little-endian. Reading first checks
 * that the record's place lies clear of every claimed slot, then seeks, reads and compares the
 * magic; any failure leaves the record zeroed with counts 0.
 */
#include "container/integrity_record.h"

#include <cstring>

#include "common/little_endian.h"

const char kIntegrityMagic[kIntegrityMagicSize + 1] = "KivCheck";

void EncodeIntegrityRecord(uint32_t expandedSize, uint32_t crc32,
                           unsigned char bytes[kIntegrityRecordSize]) {
    std::memcpy(bytes, kIntegrityMagic, kIntegrityMagicSize);
    StoreLe32(bytes + 8, expandedSize);
    StoreLe32(bytes + 12, crc32);
}

int IntegrityRecordPlaceCounts(uint32_t trailerPosition, const ContainerTrailer* trailer) {
    // A trailer starting before byte 16 leaves no room in front of it for a whole record.
    if (trailerPosition < uint32_t(kIntegrityRecordSize)) {
        return 0;
    }
    // The record's span is the 16 bytes [trailerPosition - 16, trailerPosition).
    return !SlotClaimsSpan(trailer, trailerPosition - uint32_t(kIntegrityRecordSize),
                           trailerPosition);
}

int ReadIntegrityRecord(std::FILE* container, uint32_t trailerPosition,
                        const ContainerTrailer* trailer, IntegrityRecord* record) {
    // Zeroed first, so every 0 return leaves counts and all fields 0.
    std::memset(record, 0, sizeof *record);
    if (!IntegrityRecordPlaceCounts(trailerPosition, trailer)) {
        return 0;
    }
    unsigned char bytes[kIntegrityRecordSize];
    if (!SeekToPosition(container, trailerPosition - uint32_t(kIntegrityRecordSize)) ||
        std::fread(bytes, 1, kIntegrityRecordSize, container) != size_t(kIntegrityRecordSize) ||
        std::memcmp(bytes, kIntegrityMagic, kIntegrityMagicSize) != 0) {
        return 0;
    }
    record->counts = 1;
    record->expandedSize = LoadLe32(bytes + 8);
    record->crc32 = LoadLe32(bytes + 12);
    record->trailerPosition = trailerPosition;
    return 1;
}
