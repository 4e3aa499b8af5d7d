#include "container/setup_config.h"

#include <cstring>

#include "common/little_endian.h"

// "KivC": what the record starts with.
static const unsigned char kSignature[4] = {'K', 'i', 'v', 'C'};

// The switch's bytes must stand for themselves in a command line: no blank
// or control character would let it split into two words, no byte of 128 or
// above would depend on the code page.
static int IsSwitchByte(unsigned char c) {
    return c > ' ' && c < 0x7f;
}

int IsValidSilentSwitch(const char* text) {
    size_t n = 0;
    for (; text[n]; ++n) {
        if (n == kSetupConfigMaxSwitch || !IsSwitchByte((unsigned char)text[n])) {
            return 0;
        }
    }
    return n > 0;
}

int ReadSetupConfig(const unsigned char* bytes, size_t size, SetupConfig* config) {
    std::memset(config, 0, sizeof *config);
    if (bytes == nullptr || size < kSetupConfigHeaderSize ||
        std::memcmp(bytes, kSignature, sizeof kSignature) != 0) {
        return 0;
    }
    // A newer version may mean something this code cannot honour: the whole
    // record is ignored rather than half understood.
    unsigned version = LoadLe16(bytes + 4);
    unsigned flags = LoadLe16(bytes + 6);
    unsigned switchLength = LoadLe16(bytes + 8);
    if (version != kSetupConfigVersion ||
        (flags & ~unsigned(kSetupConfigWait | kSetupConfigPrivateFolder)) != 0 ||
        switchLength > kSetupConfigMaxSwitch || size != kSetupConfigHeaderSize + switchLength) {
        return 0;
    }
    int wait = (flags & kSetupConfigWait) != 0;
    if (switchLength > 0 && !wait) {
        return 0;
    }
    for (unsigned i = 0; i < switchLength; ++i) {
        if (!IsSwitchByte(bytes[kSetupConfigHeaderSize + i])) {
            return 0;
        }
    }
    config->wait = wait;
    config->privateFolder = (flags & kSetupConfigPrivateFolder) != 0;
    std::memcpy(config->silentSwitch, bytes + kSetupConfigHeaderSize, switchLength);
    config->silentSwitch[switchLength] = 0;
    return 1;
}

size_t WriteSetupConfig(const SetupConfig* config, unsigned char* out, size_t capacity) {
    size_t switchLength = 0;
    while (switchLength < sizeof config->silentSwitch && config->silentSwitch[switchLength]) {
        ++switchLength;
    }
    if (switchLength == sizeof config->silentSwitch ||
        (switchLength > 0 && (!config->wait || !IsValidSilentSwitch(config->silentSwitch)))) {
        return 0;
    }
    size_t size = kSetupConfigHeaderSize + switchLength;
    if (size > capacity) {
        return 0;
    }
    std::memcpy(out, kSignature, sizeof kSignature);
    StoreLe16(out + 4, (uint16_t)kSetupConfigVersion);
    StoreLe16(out + 6, (uint16_t)((config->wait ? kSetupConfigWait : 0) |
                                  (config->privateFolder ? kSetupConfigPrivateFolder : 0)));
    StoreLe16(out + 8, (uint16_t)switchLength);
    std::memcpy(out + kSetupConfigHeaderSize, config->silentSwitch, switchLength);
    return size;
}
