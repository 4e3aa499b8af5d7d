// The setup configuration: the choices a setup's author makes for unattended
// deployment (wait for the secondary program and pass on its exit code, and
// the switch that silences the bootstrapper) and for where the secondary
// setup is extracted (a private folder), kept as a small resource of
// its own in the stub. kivpack writes it; the bootstrapper reads it at start.
// doc/setup_config.md describes the bytes.
//
// A stub without the resource, or with one that does not read, behaves as
// every stub did before the configuration existed: it never waits, always
// shows its window and its box, and exits with 0.
#ifndef KIV_CONTAINER_SETUP_CONFIG_H
#define KIV_CONTAINER_SETUP_CONFIG_H

#include <cstddef>

// Where the record lives: resource type "KIVSETUP", name "CONFIG", language
// neutral. Resource names are kept in capitals, as the system compares them.
#define KIV_CONFIG_RESOURCE_TYPE "KIVSETUP"
#define KIV_CONFIG_RESOURCE_NAME "CONFIG"

enum {
    kSetupConfigVersion = 1,      // the one version this code writes and trusts
    kSetupConfigHeaderSize = 10,  // signature, version, flags, switch length
    kSetupConfigMaxSwitch = 63,   // bytes of the silent switch, at most
    kSetupConfigMaxSize = kSetupConfigHeaderSize + kSetupConfigMaxSwitch,
    kSetupConfigWait = 1,           // flag: wait for the program, pass on its exit code
    kSetupConfigPrivateFolder = 2,  // flag: extract into a private folder of the run's own
};

// The configuration in memory. The zero value is "no configuration".
struct SetupConfig {
    int wait;  // 1: wait for the secondary program and exit with its code
    // The silent switch, zero-terminated; empty: none. Only with `wait`.
    char silentSwitch[kSetupConfigMaxSwitch + 1];
    int privateFolder;  // 1: extract into a new folder of the run's own
};

// Gives 1 when `text` can be a silent switch: 1 to 63 printable ASCII
// characters without blanks (codes 33 to 126), so that it is one word of a
// command line. Gives 0 otherwise.
int IsValidSilentSwitch(const char* text);

// Reads the record of `size` bytes at `bytes` into *config. Gives 1 only for
// a record that this code understands in every detail: the signature, version
// 1, no flag but the wait and the private folder flags, a switch that IsValidSilentSwitch accepts
// and only together with the wait flag, and a size that ends exactly behind the switch. Anything
// else (a damaged record, one of a newer version, an unknown flag) gives 0 and leaves *config zero,
// which is how the caller ignores it.
int ReadSetupConfig(const unsigned char* bytes, size_t size, SetupConfig* config);

// Writes the record of `config` into `out` (`capacity` bytes; at most
// kSetupConfigMaxSize are needed) and gives its size, or 0 when `config`
// is not one that ReadSetupConfig would accept or the record does not fit.
size_t WriteSetupConfig(const SetupConfig* config, unsigned char* out, size_t capacity);

#endif
