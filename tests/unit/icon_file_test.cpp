// The .ico reader and the icon group it makes: what kivpack takes from an
// author's icon file and what it refuses, with the reason it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/little_endian.h"
#include "tools/kivpack/resources/icon_file.h"

using namespace kivpack;

namespace {

using Bytes = std::vector<unsigned char>;

// width fills both the width and height bytes of the directory entry. Zero planes and bitCount
// leave the reader to take them from the image.
struct Image {
    uint8_t width;
    uint16_t planes, bitCount;  // as the directory says (0: from the image)
    Bytes bytes;
};

// A bitmap image's bytes: the 40-byte header saying `bits` per pixel, then
// `extra` bytes of pixels.
Bytes Bitmap(uint16_t bits, size_t extra = 8) {
    // The first field is the header size the reader checks; the refusal test overwrites it with
    // 4000. Then come width 16, height 32, 1 plane and the bit count. The rest is 0x5A filler.
    Bytes b(40 + extra, 0x5A);
    StoreLe32(&b[0], 40);
    StoreLe32(&b[4], 16);
    StoreLe32(&b[8], 32);
    StoreLe16(&b[12], 1);
    StoreLe16(&b[14], bits);
    return b;
}

// A PNG file's head: signature and IHDR chunk of `depth` bits and colour
// `type`, then a few bytes standing for the rest.
Bytes Png(uint8_t depth, uint8_t type) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Width and height are big-endian 256 (bytes 0,0,1,0), then depth, colour type, and three zero
    // method bytes. The tail stands in for the CRC and beyond.
    Bytes ihdr = {0, 0, 1, 0, 0, 0, 1, 0, depth, type, 0, 0, 0, 1, 2, 3, 4, 5, 6};
    b.insert(b.end(), ihdr.begin(), ihdr.end());
    return b;
}

// An .ico file of `images`, laid out as icon editors write it: header,
// directory, then the images in order.
Bytes IconFile(const std::vector<Image>& images, uint16_t type = 1) {
    // A 6-byte header, then 16 bytes per entry. The reserved word, colour count and entry byte 3
    // stay zero.
    Bytes f(6 + 16 * images.size());
    StoreLe16(&f[2], type);
    StoreLe16(&f[4], uint16_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        unsigned char* e = &f[6 + 16 * i];
        e[0] = e[1] = images[i].width;
        StoreLe16(e + 4, images[i].planes);
        StoreLe16(e + 6, images[i].bitCount);
        StoreLe32(e + 8, uint32_t(images[i].bytes.size()));
        // The offset is the size before appending, so images follow in order. With two 48-byte
        // bitmaps, they sit at 38 and 86.
        StoreLe32(e + 12, uint32_t(f.size()));
        f.insert(f.end(), images[i].bytes.begin(), images[i].bytes.end());
    }
    return f;
}

TEST(IconFile, ReadsEveryImageByteForByte) {
    std::vector<Image> given = {{16, 1, 8, Bitmap(8)}, {32, 1, 32, Bitmap(32, 100)}};
    std::vector<IconImage> images;
    std::string error;
    ASSERT_TRUE(ReadIconFile(IconFile(given), &images, &error)) << error;
    ASSERT_EQ(images.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(images[i].width, given[i].width);
        EXPECT_EQ(images[i].bitCount, given[i].bitCount);
        EXPECT_EQ(images[i].bytes, given[i].bytes);
    }
}

TEST(IconFile, TakesPlanesAndBitsFromTheImageWhenTheDirectoryLeavesThemOut) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint16_t planes, bitCount;
    } cases[] = {
        {"bitmap of 24 bits", Bitmap(24), 1, 24}, {"PNG, 8-bit RGBA", Png(8, 6), 1, 32},
        {"PNG, 8-bit RGB", Png(8, 2), 1, 24},     {"PNG, 16-bit grey", Png(16, 0), 1, 16},
        {"PNG, 4-bit palette", Png(4, 3), 1, 4},
    };
    for (const Case& c : cases) {
        std::vector<IconImage> images;
        std::string error;
        ASSERT_TRUE(ReadIconFile(IconFile({{0, 0, 0, c.bytes}}), &images, &error)) << c.what;
        EXPECT_EQ(images[0].planes, c.planes) << c.what;
        EXPECT_EQ(images[0].bitCount, c.bitCount) << c.what;
        EXPECT_EQ(images[0].width, 0) << c.what << ": 0 stands for 256";
    }
}

TEST(IconFile, HoldsAllOf255Images) {
    std::vector<Image> given;
    for (int i = 0; i < 255; ++i) {
        // The width counts up and each bitmap's pixel bytes grow by one, so every image differs.
        given.push_back({uint8_t(i), 1, 32, Bitmap(32, size_t(i))});
    }
    std::vector<IconImage> images;
    std::string error;
    ASSERT_TRUE(ReadIconFile(IconFile(given), &images, &error)) << error;
    ASSERT_EQ(images.size(), 255u);
    EXPECT_EQ(images[254].bytes, given[254].bytes);
}

TEST(IconFile, RefusesWhatIsNoUsableIconAndSaysWhy) {
    Bytes cutDirectory = IconFile({{16, 1, 8, Bitmap(8)}});
    // The header claims 3 images, but the file is cut after two 16-byte entries.
    StoreLe16(&cutDirectory[4], 3);
    cutDirectory.resize(6 + 16 * 2);
    Bytes pastEnd = IconFile({{16, 1, 8, Bitmap(8)}});
    StoreLe32(&pastEnd[6 + 8], uint32_t(pastEnd.size()));  // size beyond the file
    Bytes farOffset = IconFile({{16, 1, 8, Bitmap(8)}});
    // 0xFFFFFFF0 plus the 48-byte size wraps in 32 bits to 32, inside the file. The reader must
    // still call it past the end.
    StoreLe32(&farOffset[6 + 12], 0xFFFFFFF0u);
    Bytes emptyImage = IconFile({{16, 1, 8, Bytes()}});
    Bytes shortBitmap = Bitmap(8);
    StoreLe32(&shortBitmap[0], 4000);  // header larger than the image
    Bytes cutPng = Png(8, 6);
    // 20 bytes keep the signature, chunk length and "IHDR" but only 4 bytes of its data.
    cutPng.resize(20);
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    } cases[] = {
        {"five bytes", Bytes(5), "it is too short to be an icon file"},
        {"a cursor", IconFile({{16, 1, 8, Bitmap(8)}}, 2),
         "it is not an icon file (its header does not say type 1)"},
        {"no images", IconFile({}), "it holds no images"},
        {"directory cut short", cutDirectory, "its directory of 3 images is cut short"},
        {"image past the end", pastEnd, "image 1 runs past the end of the file"},
        {"offset past the end", farOffset, "image 1 runs past the end of the file"},
        {"empty image", emptyImage, "image 1 runs past the end of the file"},
        {"bitmap header too large", IconFile({{16, 1, 8, Bitmap(8)}, {16, 1, 8, shortBitmap}}),
         "image 2: an image is neither a PNG nor a bitmap with a complete header"},
        {"PNG cut short", IconFile({{0, 0, 0, cutPng}}),
         "image 1: a PNG image is cut short or has no header chunk"},
    };
    // Images are numbered from 1 in the messages.
    for (const Case& c : cases) {
        std::vector<IconImage> images;
        std::string error;
        EXPECT_FALSE(ReadIconFile(c.file, &images, &error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST(IconFile, GroupNamesEachImageByItsResourceId) {
    std::vector<IconImage> images;
    std::string error;
    ASSERT_TRUE(
        ReadIconFile(IconFile({{16, 1, 8, Bitmap(8)}, {0, 0, 0, Png(8, 6)}}), &images, &error));
    // Ids are matched to images by position. Each group entry is 14 bytes, with bits at offset 6,
    // size at 8 and the id at 12.
    Bytes group = MakeIconGroup(images, {7, 300});
    ASSERT_EQ(group.size(), 6u + 2 * 14);
    EXPECT_EQ(LoadLe16(&group[2]), 1);  // icons
    EXPECT_EQ(LoadLe16(&group[4]), 2);
    const unsigned char* second = &group[6 + 14];
    // The reader recorded the 256-wide PNG's width as 0, and the group keeps it.
    EXPECT_EQ(second[0], 0);              // 256 wide
    EXPECT_EQ(LoadLe16(second + 6), 32);  // bits, from the PNG
    EXPECT_EQ(LoadLe32(second + 8), images[1].bytes.size());
    EXPECT_EQ(LoadLe16(second + 12), 300);  // the resource id
    EXPECT_EQ(LoadLe16(&group[6 + 12]), 7);
}

}  // namespace
