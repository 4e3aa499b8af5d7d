/*
 * Parses a standard .ico file into IconImage records and builds the icon group resource that names
 * them. ReadIconFile checks the header and directory, then copies each image's bytes and passes
 * them to CheckImage. CheckImage accepts a PNG or a bitmap and fills in planes and bit count from
 * the image's own header when the directory entry leaves them at 0. MakeIconGroup writes those
 * same fields in the shorter group-entry layout, with a resource id in place of a file offset.
 */
#include "tools/kivpack/resources/icon_file.h"

#include <cstring>

#include "common/little_endian.h"

namespace kivpack {

namespace {

enum {
    kIconDirSize = 6,
    kIconEntrySize = 16,
    kGroupEntrySize = 14,
    kBitmapHeaderSize = 40,
    kPngHeadSize = 8 + 8 + 13,  // signature, IHDR chunk length and type, IHDR data
};

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Checks one image's bytes and fills in planes and bit count where the
// directory left them at 0.
bool CheckImage(IconImage* image, std::string* error) {
    const std::vector<unsigned char>& b = image->bytes;
    if (b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0) {
        // The IHDR type must sit right after the signature and the chunk length, at bytes 12 to
        // 15.
        if (b.size() < kPngHeadSize || std::memcmp(b.data() + 12, "IHDR", 4) != 0) {
            *error = "a PNG image is cut short or has no header chunk";
            return false;
        }
        // Bits per pixel from the bit depth and the colour type's channels.
        static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
        int depth = b[24], type = b[25];
        if (image->planes == 0) {
            image->planes = 1;
        }
        if (image->bitCount == 0 && type < 7) {
            image->bitCount = uint16_t(depth * kChannels[type]);
        }
        return true;
    }
    // The first dword of a bitmap header is its own size: it must be at least 40 bytes and lie
    // within the image.
    if (b.size() < kBitmapHeaderSize || LoadLe32(b.data()) < kBitmapHeaderSize ||
        LoadLe32(b.data()) > b.size()) {
        *error = "an image is neither a PNG nor a bitmap with a complete header";
        return false;
    }
    if (image->planes == 0) {
        // Planes and bit count sit at offsets 12 and 14 of the bitmap header.
        image->planes = LoadLe16(b.data() + 12);
    }
    if (image->bitCount == 0) {
        image->bitCount = LoadLe16(b.data() + 14);
    }
    return true;
}

}  // namespace

bool ReadIconFile(const std::vector<unsigned char>& file, std::vector<IconImage>* images,
                  std::string* error) {
    images->clear();
    if (file.size() < kIconDirSize) {
        *error = "it is too short to be an icon file";
        return false;
    }
    if (LoadLe16(file.data()) != 0 || LoadLe16(file.data() + 2) != 1) {
        *error = "it is not an icon file (its header does not say type 1)";
        return false;
    }
    size_t count = LoadLe16(file.data() + 4);
    if (count == 0) {
        *error = "it holds no images";
        return false;
    }
    // Example: 3 images need 6 + 3 * 16 = 54 bytes before any image data.
    if (file.size() < kIconDirSize + count * kIconEntrySize) {
        *error = "its directory of " + std::to_string(count) + " images is cut short";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* e = file.data() + kIconDirSize + i * kIconEntrySize;
        uint32_t size = LoadLe32(e + 8), offset = LoadLe32(e + 12);
        // offset is compared first, so file.size() - offset cannot wrap. An image of size 0 is
        // refused.
        if (size == 0 || offset > file.size() || size > file.size() - offset) {
            *error = "image " + std::to_string(i + 1) + " runs past the end of the file";
            return false;
        }
        IconImage image{
            e[0],
            e[1],
            e[2],
            e[3],
            LoadLe16(e + 4),
            LoadLe16(e + 6),
            std::vector<unsigned char>(file.begin() + offset, file.begin() + offset + size)};
        std::string why;
        if (!CheckImage(&image, &why)) {
            *error = "image " + std::to_string(i + 1) + ": " + why;
            return false;
        }
        images->push_back(std::move(image));
    }
    return true;
}

std::vector<unsigned char> MakeIconGroup(const std::vector<IconImage>& images,
                                         const std::vector<uint16_t>& ids) {
    // The zero-filled buffer leaves the reserved first word at 0. Example: 2 images give 6 + 2 *
    // 14 = 34 bytes.
    std::vector<unsigned char> out(kIconDirSize + kGroupEntrySize * images.size());
    auto put16 = [&out](size_t at, uint32_t v) { StoreLe16(&out[at], uint16_t(v)); };
    put16(2, 1);  // type: icon
    put16(4, uint32_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& image = images[i];
        size_t e = kIconDirSize + kGroupEntrySize * i;
        out[e] = image.width;
        out[e + 1] = image.height;
        out[e + 2] = image.colorCount;
        out[e + 3] = image.reserved;
        put16(e + 4, image.planes);
        put16(e + 6, image.bitCount);
        StoreLe32(&out[e + 8], uint32_t(image.bytes.size()));
        // Needs at least as many ids as images: ids[i] is read for every image.
        put16(e + 12, ids[i]);
    }
    return out;
}

}  // namespace kivpack
