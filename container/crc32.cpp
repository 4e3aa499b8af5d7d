#include "container/crc32.h"

#include "container/little_endian.h"

enum {
    kPolynomial = 0xEDB88320u,
    // Half a block of the two-chain loop: a window's span of the expander
    // (4,080 bytes or more) makes one block.
    kPart = 2032,
};

// tables[0] is the classic byte-at-a-time table; tables[k][n] is the CRC
// register after n has been followed by k zero bytes, so that eight input
// bytes are folded in with eight independent lookups. partShift is
// x^(8 kPart) modulo the polynomial. Built at run time: as constants they
// would add 8 KiB to the bootstrapper's file.
static uint32_t tables[8][256];
static uint32_t partShift;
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
    partShift = 1u << 31;       // x^0
    for (uint32_t n = 8 * kPart; n != 0; n >>= 1) {
        if (n & 1) {
            partShift = MultiplyModP(power, partShift);
        }
        power = MultiplyModP(power, power);
    }
    tablesBuilt = 1;
}

// One step of eight bytes on the register `r` (the CRC before its final
// xor). The second word's lookups do not wait for the register, so only the
// first word's four lie on the chain from one step to the next.
static inline uint32_t Step8(uint32_t r, const unsigned char* data) {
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

uint32_t Crc32Update(uint32_t crc, const unsigned char* data, size_t size) {
    if (!tablesBuilt) {
        BuildTables();
    }
    // Each step waits for the one before it, so one chain alone leaves the
    // processor idle much of the time. Blocks of 2 * kPart bytes go on two
    // chains, one per half, joined by shifting the first half's CRC over
    // the kPart bytes of the second (a multiplication by x^(8 kPart)).
    uint32_t r = ~crc;
    while (size >= 2 * size_t(kPart)) {
        const unsigned char* second = data + kPart;
        uint32_t b = 0xFFFFFFFFu;
        for (unsigned done = 0; done < unsigned(kPart); done += 8) {
            r = Step8(r, data + done);
            b = Step8(b, second + done);
        }
        r = ~(MultiplyModP(partShift, ~r) ^ ~b);
        data += 2 * kPart;
        size -= 2 * kPart;
    }
    return ~StepBytes(r, data, size);
}
