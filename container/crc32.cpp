#include "container/crc32.h"

#include "container/little_endian.h"

// tables[0] is the classic byte-at-a-time table; tables[k][n] is the CRC
// register after n has been followed by k zero bytes, so that eight input
// bytes are folded in with eight independent lookups. Built at run time: as
// constants they would add 8 KiB to the bootstrapper's file.
static uint32_t tables[8][256];
static int tablesBuilt;

static void BuildTables() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
        tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = tables[0][n];
        for (int k = 1; k < 8; ++k) {
            c = (c >> 8) ^ tables[0][c & 0xff];
            tables[k][n] = c;
        }
    }
    tablesBuilt = 1;
}

uint32_t Crc32Update(uint32_t crc, const unsigned char* data, size_t size) {
    if (!tablesBuilt) {
        BuildTables();
    }
    crc = ~crc;
    while (size >= 8) {
        uint32_t low = crc ^ LoadLe32(data);
        uint32_t high = LoadLe32(data + 4);
        crc = tables[7][low & 0xff] ^ tables[6][(low >> 8) & 0xff] ^ tables[5][(low >> 16) & 0xff] ^
              tables[4][low >> 24] ^ tables[3][high & 0xff] ^ tables[2][(high >> 8) & 0xff] ^
              tables[1][(high >> 16) & 0xff] ^ tables[0][high >> 24];
        data += 8;
        size -= 8;
    }
    while (size > 0) {
        crc = (crc >> 8) ^ tables[0][(crc ^ *data++) & 0xff];
        --size;
    }
    return ~crc;
}
