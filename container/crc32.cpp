#include "container/crc32.h"

#include "common/always_inline.h"
#include "common/little_endian.h"

enum {
    kPolynomial = 0xEDB88320u,
    // A third of a block of the three-chain loop. Small, so that the pieces
    // the expander hands over (a window's span, cut in two where the window
    // wraps) go almost whole on three chains.
    kPart = 128,
};

// tables[0] is the classic byte-at-a-time table; tables[k][n] is the CRC
// register after n has been followed by k zero bytes, so that eight input
// bytes are folded in with eight independent lookups. shiftTables shift a
// CRC over kPart zero bytes (a multiplication by x^(8 kPart), which is
// linear: one lookup per byte of the CRC). Built at run time: as constants
// they would add 12 KiB to the bootstrapper's file.
static uint32_t tables[8][256];
static uint32_t shiftTables[4][256];
static int tablesBuilt;

// a * b modulo the polynomial, both in the reflected bit order (the top bit
// is x^0).
static uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) {
            product ^= b;
            if ((a & (m - 1)) == 0) {
                break;
            }
        }
        b = (b >> 1) ^ (kPolynomial & (0u - (b & 1)));
    }
    return product;
}

static void BuildTables() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (kPolynomial & (0u - (c & 1)));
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
    // x^(8 kPart) = x^(2^k) for each bit k of 8 kPart, multiplied together.
    uint32_t power = 1u << 30;  // x^1
    uint32_t shift = 1u << 31;  // x^0
    for (uint32_t n = 8 * kPart; n != 0; n >>= 1) {
        if (n & 1) {
            shift = MultiplyModP(power, shift);
        }
        power = MultiplyModP(power, power);
    }
    for (int k = 0; k < 4; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            shiftTables[k][n] = MultiplyModP(shift, n << (8 * k));
        }
    }
    tablesBuilt = 1;
}

// One step of eight bytes on the register `r` (the CRC before its final
// xor). The second word's lookups do not wait for the register, so only the
// first word's four lie on the chain from one step to the next.
static KIV_ALWAYS_INLINE uint32_t Step8(uint32_t r, const unsigned char* data) {
    uint32_t low = r ^ LoadLe32(data);
    uint32_t high = LoadLe32(data + 4);
    uint32_t fromHigh = (tables[3][high & 0xff] ^ tables[2][(high >> 8) & 0xff]) ^
                        (tables[1][(high >> 16) & 0xff] ^ tables[0][high >> 24]);
    return fromHigh ^ ((tables[7][low & 0xff] ^ tables[6][(low >> 8) & 0xff]) ^
                       (tables[5][(low >> 16) & 0xff] ^ tables[4][low >> 24]));
}

static inline uint32_t StepBytes(uint32_t r, const unsigned char* data, size_t size) {
    while (size >= 8) {
        r = Step8(r, data);
        data += 8;
        size -= 8;
    }
    while (size > 0) {
        r = (r >> 8) ^ tables[0][(r ^ *data++) & 0xff];
        --size;
    }
    return r;
}

// The CRC `value` shifted over kPart zero bytes.
static inline uint32_t ShiftPart(uint32_t value) {
    return shiftTables[0][value & 0xff] ^ shiftTables[1][(value >> 8) & 0xff] ^
           shiftTables[2][(value >> 16) & 0xff] ^ shiftTables[3][value >> 24];
}

uint32_t Crc32Update(uint32_t crc, const unsigned char* data, size_t size) {
    if (!tablesBuilt) {
        BuildTables();
    }
    // Each step waits for the one before it, so one chain alone leaves the
    // processor idle much of the time. Blocks of 3 * kPart bytes go on three
    // chains, one per third, joined by shifting the CRC of the first third
    // over the second and the result over the third. The register r is the
    // CRC with its final xor undone.
    uint32_t r = ~crc;
    while (size >= 3 * size_t(kPart)) {
        uint32_t b = 0xFFFFFFFFu, c = 0xFFFFFFFFu;
        for (unsigned done = 0; done < unsigned(kPart); done += 8) {
            r = Step8(r, data + done);
            b = Step8(b, data + kPart + done);
            c = Step8(c, data + 2 * kPart + done);
        }
        r = ShiftPart(ShiftPart(~r) ^ ~b) ^ c;
        data += 3 * kPart;
        size -= 3 * kPart;
    }
    return ~StepBytes(r, data, size);
}
