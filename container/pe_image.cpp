/*
 * Parses a PE image held whole in memory. ParsePeImage checks the MZ and PE signatures and fills a
 * PeImage with header fields, their file offsets, the data directories and the place of the
 * section table; each later call takes that PeImage together with the same bytes. RVAs map to file
 * offsets through the section table, and the export name table is read through that mapping.
 * ComputePeChecksum gives the value of the optional header's checksum field. Offsets taken from
 * the image are checked with Fits before they are read.
 */
#include "container/pe_image.h"

#include <cstring>

#include "common/little_endian.h"

// Field positions inside the optional header; PE32 and PE32+ share all up to
// the stack sizes, which are 4 bytes wide in one and 8 in the other.
enum {
    kOptSizeOfInitializedData = 8,
    kOptImageBase = 24,  // PE32+: 8 bytes at 24; PE32: 4 bytes at 28
    kOptSectionAlignment = 32,
    kOptFileAlignment = 36,
    kOptSizeOfImage = 56,
    kOptSizeOfHeaders = 60,
    kOptCheckSum = 64,
    kOptSubsystem = 68,
    kOptDirectoryCount32 = 92,
    kOptDirectoryCount64 = 108,
};

// True when [offset, offset + length) lies inside `size` bytes; computed so
// that no sum can wrap, whatever the header claims.
static bool Fits(size_t size, uint64_t offset, uint64_t length) {
    // Comparing length with size - offset avoids the sum: with size 100, offset 90 and length 20,
    // 20 > 10 gives false.
    return offset <= size && length <= size - offset;
}

int ParsePeImage(const unsigned char* bytes, size_t size, PeImage* image) {
    std::memset(image, 0, sizeof *image);
    // The DOS header must fit before its field at 0x3c can be read.
    if (!Fits(size, 0, kPeDosHeaderSize) || bytes[0] != 'M' || bytes[1] != 'Z') {
        return 0;
    }
    uint32_t pe = LoadLe32(bytes + 0x3c);
    // The offset from 0x3c is only believed when the signature and the whole file header fit
    // behind it.
    if (!Fits(size, pe, 4 + kPeFileHeaderSize) || std::memcmp(bytes + pe, "PE\0\0", 4) != 0) {
        return 0;
    }
    image->peHeaderOffset = pe;
    const unsigned char* fh = bytes + pe + 4;
    // COFF file header fields: machine at 0, section count at 2, time stamp at 4, optional header
    // size at 16, characteristics at 18.
    image->machine = LoadLe16(fh);
    image->sectionCount = LoadLe16(fh + 2);
    image->timeDateStamp = LoadLe32(fh + 4);
    image->optionalHeaderSize = LoadLe16(fh + 16);
    image->characteristics = LoadLe16(fh + 18);

    uint32_t opt = pe + 4 + kPeFileHeaderSize;
    image->optionalHeaderOffset = opt;
    // At least 2 bytes are needed for the magic that tells PE32 from PE32+.
    if (!Fits(size, opt, image->optionalHeaderSize) || image->optionalHeaderSize < 2) {
        return 0;
    }
    const unsigned char* oh = bytes + opt;
    image->magic = LoadLe16(oh);
    uint32_t countAt;
    if (image->magic == kPeMagic32) {
        countAt = kOptDirectoryCount32;
    } else if (image->magic == kPeMagic64) {
        countAt = kOptDirectoryCount64;
    } else {
        return 0;
    }
    // The directories follow the 4-byte count: at 96 in PE32, at 112 in PE32+.
    uint32_t directoriesAt = countAt + 4;
    // Every fixed field read below lies before the directories, so this one check covers them all.
    if (image->optionalHeaderSize < directoriesAt) {
        return 0;
    }
    image->imageBase = image->magic == kPeMagic64
                           ? uint64_t(LoadLe32(oh + kOptImageBase)) |
                                 uint64_t(LoadLe32(oh + kOptImageBase + 4)) << 32
                           : LoadLe32(oh + kOptImageBase + 4);
    image->sizeOfInitializedDataOffset = opt + kOptSizeOfInitializedData;
    image->sizeOfInitializedData = LoadLe32(oh + kOptSizeOfInitializedData);
    image->sectionAlignment = LoadLe32(oh + kOptSectionAlignment);
    image->fileAlignment = LoadLe32(oh + kOptFileAlignment);
    image->sizeOfImageOffset = opt + kOptSizeOfImage;
    image->sizeOfImage = LoadLe32(oh + kOptSizeOfImage);
    image->sizeOfHeaders = LoadLe32(oh + kOptSizeOfHeaders);
    image->checkSumOffset = opt + kOptCheckSum;
    image->checkSum = LoadLe32(oh + kOptCheckSum);
    image->subsystem = LoadLe16(oh + kOptSubsystem);

    // The directory count is believed only as far as the optional header's
    // declared size holds the entries.
    uint32_t count = LoadLe32(oh + countAt);
    // Each entry is 8 bytes: a PE32 optional header of 224 bytes gives (224 - 96) / 8 = 16
    // entries.
    uint32_t room = (image->optionalHeaderSize - directoriesAt) / 8;
    if (count > room) {
        count = room;
    }
    // The cap keeps the loop inside the directories array.
    if (count > kPeMaxDataDirectories) {
        count = kPeMaxDataDirectories;
    }
    image->dataDirectoryOffset = opt + directoriesAt;
    image->directoryCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        image->directories[i].virtualAddress = LoadLe32(oh + directoriesAt + 8 * i);
        image->directories[i].size = LoadLe32(oh + directoriesAt + 8 * i + 4);
    }

    // The section table starts where the optional header's declared size ends, not where its known
    // fields end.
    image->sectionTableOffset = opt + image->optionalHeaderSize;
    // The product is taken in 64 bits, so no section count can wrap it.
    if (image->sectionCount > kPeMaxSections ||
        !Fits(size, image->sectionTableOffset,
              uint64_t(image->sectionCount) * kPeSectionHeaderSize)) {
        return 0;
    }
    return 1;
}

PeDataDirectory GetPeDirectory(const PeImage* image, int index) {
    PeDataDirectory none = {0, 0};
    // An index past the parsed count gives {0, 0}, just like a directory that is absent.
    if (index < 0 || uint32_t(index) >= image->directoryCount) {
        return none;
    }
    return image->directories[index];
}

int GetPeSection(const unsigned char* bytes, size_t size, const PeImage* image, int index,
                 PeSection* section) {
    if (index < 0 || index >= image->sectionCount) {
        return 0;
    }
    // Computed again from the bytes passed in, which need not be the ones that were parsed.
    uint64_t at = uint64_t(image->sectionTableOffset) + uint64_t(index) * kPeSectionHeaderSize;
    if (!Fits(size, at, kPeSectionHeaderSize)) {
        return 0;  // not the bytes that were parsed
    }
    const unsigned char* p = bytes + at;
    std::memcpy(section->name, p, 8);
    section->virtualSize = LoadLe32(p + 8);
    section->virtualAddress = LoadLe32(p + 12);
    section->sizeOfRawData = LoadLe32(p + 16);
    section->pointerToRawData = LoadLe32(p + 20);
    section->characteristics = LoadLe32(p + 36);
    return 1;
}

int PeRvaToFileOffset(const unsigned char* bytes, size_t size, const PeImage* image, uint32_t rva,
                      uint32_t* fileOffset) {
    // RVAs inside the headers have the same offset in the file.
    if (rva < image->sizeOfHeaders) {
        *fileOffset = rva;
        return 1;
    }
    for (int i = 0; i < image->sectionCount; ++i) {
        PeSection s;
        if (!GetPeSection(bytes, size, image, i, &s)) {
            return 0;
        }
        // Only the part backed by raw data has a file offset.
        if (rva >= s.virtualAddress && uint64_t(rva) - s.virtualAddress < s.sizeOfRawData) {
            uint64_t offset = uint64_t(s.pointerToRawData) + (rva - s.virtualAddress);
            // The section's raw-data pointer plus the distance can pass 32 bits.
            if (offset > 0xffffffffu) {
                return 0;
            }
            *fileOffset = uint32_t(offset);
            return 1;
        }
    }
    // An RVA that falls in no section's raw data has no file offset.
    return 0;
}

// The file offset of [rva, rva + length), when all of it lies in the bytes.
static int MapRange(const unsigned char* bytes, size_t size, const PeImage* image, uint32_t rva,
                    uint64_t length, uint32_t* fileOffset) {
    return PeRvaToFileOffset(bytes, size, image, rva, fileOffset) &&
           Fits(size, *fileOffset, length);
}

int ReadPeExports(const unsigned char* bytes, size_t size, const PeImage* image,
                  PeExports* exports) {
    // Cleared first, so a failed read reports no names.
    exports->nameCount = 0;
    exports->namePointersOffset = 0;
    PeDataDirectory dir = GetPeDirectory(image, kPeDirExport);
    // No export directory is a success with no names.
    if (dir.virtualAddress == 0) {
        return 1;
    }
    uint32_t at;
    if (!MapRange(bytes, size, image, dir.virtualAddress, kPeExportDirectorySize, &at)) {
        return 0;
    }
    // NumberOfNames is at byte 24 of the export directory and AddressOfNames at byte 32.
    uint32_t count = LoadLe32(bytes + at + 24);
    uint32_t names = LoadLe32(bytes + at + 32);
    // With no names, AddressOfNames is not mapped at all.
    if (count == 0) {
        return 1;
    }
    uint32_t table;
    // The whole table of 4-byte name RVAs must lie in the bytes.
    if (!MapRange(bytes, size, image, names, uint64_t(count) * 4, &table)) {
        return 0;
    }
    exports->nameCount = count;
    exports->namePointersOffset = table;
    return 1;
}

int GetPeExportName(const unsigned char* bytes, size_t size, const PeImage* image,
                    const PeExports* exports, uint32_t index, const char** name, size_t* length) {
    // The entry's place is worked out in 64 bits and checked again here, apart from ReadPeExports.
    if (index >= exports->nameCount ||
        !Fits(size, uint64_t(exports->namePointersOffset) + uint64_t(index) * 4, 4)) {
        return 0;
    }
    uint32_t at;
    // Only the name's first byte must map; the terminator is searched for below.
    if (!MapRange(bytes, size, image, LoadLe32(bytes + exports->namePointersOffset + 4 * index), 1,
                  &at)) {
        return 0;
    }
    // The search runs to the end of the bytes, and a name without a terminator fails.
    const void* end = std::memchr(bytes + at, 0, size - at);
    if (end == nullptr) {
        return 0;
    }
    *name = reinterpret_cast<const char*>(bytes + at);
    *length = size_t(static_cast<const unsigned char*>(end) - (bytes + at));
    return 1;
}

int PeExportsName(const unsigned char* bytes, size_t size, const PeImage* image, const char* name) {
    PeExports exports;
    if (!ReadPeExports(bytes, size, image, &exports)) {
        return 0;
    }
    // Both lengths must match, so a name that is only a prefix of another never matches.
    size_t wanted = std::strlen(name);
    // Every entry rather than the loader's binary search: linkers sort the
    // table, and a table out of order is then found rather than missed.
    for (uint32_t i = 0; i < exports.nameCount; ++i) {
        const char* found;
        size_t length;
        if (GetPeExportName(bytes, size, image, &exports, i, &found, &length) && length == wanted &&
            std::memcmp(found, name, length) == 0) {
            return 1;
        }
    }
    return 0;
}

// Sums the image as little-endian 16-bit words with the carry folded back in, then adds the file
// size.
uint32_t ComputePeChecksum(const unsigned char* bytes, size_t size, uint32_t checkSumOffset) {
    uint64_t sum = 0;
    for (size_t i = 0; i < size; i += 2) {
        // The field's own bytes count as zero; it is 4-byte aligned in every
        // image, so it covers whole words.
        if (i >= checkSumOffset && i - checkSumOffset < 4) {
            continue;
        }
        // With an odd size, the last byte counts as a word by itself.
        uint32_t word = bytes[i] | (i + 1 < size ? bytes[i + 1] << 8 : 0);
        sum += word;
        // Folding each step keeps the sum below 0x20000; for example 0x1fffe folds to 0xffff.
        sum = (sum & 0xffff) + (sum >> 16);
    }
    // One more fold takes in any carry left by the last fold.
    sum = (sum & 0xffff) + (sum >> 16);
    // With a folded sum of 0x1234 and a size of 0x1000, the result is 0x2234.
    return uint32_t(sum + size);
}
