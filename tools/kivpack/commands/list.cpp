// kivpack list [--json] FILE
#include <cstdio>
#include <string>

#include "tools/kivpack/support/cli.h"
#include "tools/kivpack/commands/commands.h"
#include "tools/kivpack/option_tables.h"
#include "tools/kivpack/examine/container_info.h"
#include "tools/kivpack/resources/stub_branding.h"

namespace kivpack {

// Both fields are written as decimal numbers; ImageJson relies on the text ending in a single
// closing brace.
static std::string SlotJson(const PayloadSlot& s) {
    return "{\"offset\": " + std::to_string(s.offset) +
           ", \"length\": " + std::to_string(s.length) + "}";
}

// `text` (UTF-8) as a JSON string, control characters escaped.
static std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// `text` for a terminal: control characters, which a hostile file could use
// to drive the terminal, shown as '?'.
static std::string PrintableText(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // Each control byte or DEL becomes one '?', so the length is unchanged; every other byte,
        // UTF-8 included, is kept.
        out += c < 0x20 || c == 0x7f ? '?' : char(c);
    }
    return out;
}

// The integrity record as JSON: null when there is none that counts.
static std::string CheckJson(const IntegrityRecord& record) {
    // Without a record that counts, the field is JSON null rather than an object of zeros.
    if (!record.counts) {
        return "null";
    }
    return "{\"expanded_size\": " + std::to_string(record.expandedSize) + ", \"crc32\": \"" +
           Crc32Text(record.crc32) + "\"}";
}

// An image's slot as JSON, with whether it is stored.
static std::string ImageJson(const ContainerInfo& info, const PayloadSlot& s) {
    std::string slot = SlotJson(s);
    // Drops SlotJson's closing brace to add the stored flag, so {"offset": 10, "length": 5}
    // becomes {"offset": 10, "length": 5, "stored": true}.
    slot.pop_back();
    bool stored = ImageIsStored(&info.stored, &info.trailer, &s);
    return slot + ", \"stored\": " + (stored ? "true" : "false") + "}";
}

static std::string SlotText(const PayloadSlot& s, bool isImage) {
    // An image slot is empty when its offset is 0, the same test verify uses to skip it, while a
    // setup information slot is empty when its length is 0.
    bool empty = isImage ? s.offset == 0 : s.length == 0;
    std::string text =
        "offset " + std::to_string(s.offset) + ", length " + std::to_string(s.length);
    return empty ? text + " (empty)" : text;
}

// What `list` reports about one setup, read once and then printed in
// either form.
struct Listing {
    ContainerInfo info;
    // Set exactly when a mode was chosen, and then stream holds either the chosen image's stored
    // length or its measured size; otherwise the JSON gives null.
    bool measured = false;
    StreamInfo stream;
    StubIdentity identity;
    const char* mode = nullptr;  // "program", "library", or none
};

// Everything is read once here, so the JSON and text forms print the same facts; a file without a
// valid trailer throws before anything is printed.
static Listing ReadListing(const std::string& path) {
    File container = OpenInput(path);
    Listing l;
    l.info = ExamineContainer(container.get());
    if (!l.info.valid) {
        FailBad(path +
                ": Setup.exe is damaged. (no container trailer at its end or before a certificate "
                "table)");
    }
    // The chosen slot follows the mode, which only means something when hasMode is set; both uses
    // below check it.
    const PayloadSlot& chosen = l.info.mode == LaunchMode::Program ? l.info.trailer.programImage
                                                                   : l.info.trailer.libraryImage;
    if (l.info.hasMode && ImageIsStored(&l.info.stored, &l.info.trailer, &chosen)) {
        l.stream.expandedSize = chosen.length;  // its bytes as they are
        l.measured = true;
    } else if (l.info.hasMode) {
        // A compressed image is decoded from the chosen image offset to learn its expanded size.
        l.stream = MeasureStream(container.get(), l.info.imageOffset);
        l.measured = true;
    }
    if (l.info.hasMode) {
        l.mode = l.info.mode == LaunchMode::Program ? "program" : "library";
    }
    // The stub's identity is read whether or not a mode was chosen.
    l.identity = ReadStubIdentity(container.get(), l.info.fileSize);
    return l;
}

static void PrintJson(const Listing& l) {
    const ContainerTrailer& t = l.info.trailer;
    const StubIdentity& identity = l.identity;
    // Zero, as the bootstrapper takes it, unless the record reads.
    const SetupConfig& config = identity.setupConfig.config;
    std::string out = "{\"mode\": ";
    // With no mode chosen the field is JSON null, not a string.
    out += l.mode ? std::string("\"") + l.mode + "\"" : "null";
    out += ", \"program\": " + ImageJson(l.info, t.programImage);
    out += ", \"library\": " + ImageJson(l.info, t.libraryImage);
    out += ", \"info\": [";
    // Every setup information slot is listed, empty ones included, in trailer order.
    for (int i = 0; i < kSetupInfoCount; ++i) {
        out += (i ? ", " : "") + SlotJson(t.setupInfo[i]);
    }
    out += "], \"expanded_size\": ";
    out += l.measured ? std::to_string(l.stream.expandedSize) : "null";
    out += std::string(", \"signed\": ") + (l.info.place.isSigned ? "true" : "false");
    out += ", \"check\": " + CheckJson(l.info.record);
    out += ", \"file_version\": ";
    // Each optional text field is null when absent and otherwise escaped through JsonString.
    out += identity.hasFileVersion ? JsonString(identity.fileVersion) : "null";
    out += ", \"product_name\": ";
    out += identity.hasProductName ? JsonString(identity.productName) : "null";
    out += std::string(", \"wait\": ") + (config.wait ? "true" : "false");
    out += ", \"silent_switch\": ";
    // A silent switch whose first character is the terminator counts as absent and is written as
    // null.
    out += config.silentSwitch[0] ? JsonString(config.silentSwitch) : "null";
    out += std::string(", \"private_folder\": ") + (config.privateFolder ? "true" : "false");
    out += ", \"version_strings\": {";
    // Version strings form one JSON object with keys in the order they were read; a key read twice
    // appears twice.
    for (size_t i = 0; i < identity.versionStrings.size(); ++i) {
        const auto& kv = identity.versionStrings[i];
        out += (i ? ", " : "") + JsonString(kv.first) + ": " + JsonString(kv.second);
    }
    out += "}";
    out += ", \"execution_level\": ";
    out += identity.hasExecutionLevel ? JsonString(identity.executionLevel) : "null";
    out += ", \"progress_text\": ";
    out += identity.hasProgressText ? JsonString(identity.progressText) : "null";
    out += ", \"languages\": [";
    for (size_t i = 0; i < identity.languages.size(); ++i) {
        out += (i ? ", " : "") + JsonString(identity.languages[i]);
    }
    out += "]";
    out += "}\n";
    // The whole document is built in memory and written with one fputs, ending in a newline.
    std::fputs(out.c_str(), stdout);
}

// The container's part: size, signature, integrity record, slots and mode.
static void PrintContainer(const Listing& l) {
    const ContainerInfo& info = l.info;
    const ContainerTrailer& t = info.trailer;
    std::printf("file size:      %llu\n", info.fileSize);
    // A signed setup shows where its trailer sits and the certificate table's offset and size.
    if (info.place.isSigned) {
        std::printf("signed:         yes (trailer at %u, certificate table at %u, %u bytes)\n",
                    info.place.position, info.place.certificateOffset, info.place.certificateSize);
    } else {
        std::printf("signed:         no\n");
    }
    if (info.record.counts) {
        std::printf("integrity:      expanded size %u, CRC-32 %s\n", info.record.expandedSize,
                    Crc32Text(info.record.crc32).c_str());
    } else {
        std::printf("integrity:      no record\n");
    }
    // Indexed by ImageIsStored's result, so " (stored)" is appended when it returns 1 and nothing
    // when it returns 0.
    const char* storedText[2] = {"", " (stored)"};
    std::printf("program image:  %s%s\n", SlotText(t.programImage, true).c_str(),
                storedText[ImageIsStored(&l.info.stored, &t, &t.programImage)]);
    std::printf("library image:  %s%s\n", SlotText(t.libraryImage, true).c_str(),
                storedText[ImageIsStored(&l.info.stored, &t, &t.libraryImage)]);
    // A damaged stored record gets a line of its own after both image lines.
    if (l.info.stored.mark == StoredMark::Damaged) {
        std::printf("stored record:  cannot be true (Setup.exe is damaged.)\n");
    }
    for (int i = 0; i < kSetupInfoCount; ++i) {
        std::printf("setup info %d:   %s\n", i, SlotText(t.setupInfo[i], false).c_str());
    }
    // A chosen mode always comes with a size from ReadListing; without one, the reason no image
    // would be chosen is shown instead.
    if (l.mode) {
        std::printf("mode:           %s\n", l.mode);
        std::printf("expanded size:  %llu\n", l.stream.expandedSize);
    } else {
        std::printf("mode:           none (%s)\n", info.modeError.c_str());
    }
}

// The stub's part: its version details, configuration, manifest and sentence.
static void PrintIdentity(const StubIdentity& identity) {
    const SetupConfig& config = identity.setupConfig.config;
    std::printf("file version:   %s\n",
                identity.hasFileVersion ? identity.fileVersion.c_str() : "none");
    std::printf("product name:   %s\n",
                identity.hasProductName ? PrintableText(identity.productName).c_str() : "none");
    // The note goes on the wait line only when a configuration is present but did not read; the
    // values shown still come from identity.setupConfig.config.
    const char* ignored = identity.setupConfig.present && !identity.setupConfig.valid
                              ? " (its configuration is damaged or newer, and ignored)"
                              : "";
    std::printf("wait:           %s%s\n", config.wait ? "yes" : "no", ignored);
    std::printf("silent switch:  %s\n", config.silentSwitch[0] ? config.silentSwitch : "none");
    std::printf("private folder: %s\n", config.privateFolder ? "yes" : "no");
    std::string languages;
    // Language codes are joined by single spaces; with none, the value after the label is empty.
    for (const std::string& code : identity.languages) {
        languages += (languages.empty() ? "" : " ") + code;
    }
    std::printf("languages:      %s\n", languages.c_str());
    // With no version strings the heading reads none; otherwise each pair follows on an indented
    // line, both sides made printable.
    std::printf("version strings:%s\n", identity.versionStrings.empty() ? " none" : "");
    for (const auto& kv : identity.versionStrings) {
        std::printf("  %s: %s\n", PrintableText(kv.first).c_str(),
                    PrintableText(kv.second).c_str());
    }
    std::printf("execution level: %s\n", identity.hasExecutionLevel
                                             ? PrintableText(identity.executionLevel).c_str()
                                             : "none (no manifest asks for one)");
    std::printf("progress text:  %s\n",
                identity.hasProgressText ? PrintableText(identity.progressText).c_str() : "none");
}

int RunList(int argc, char** argv) {
    ParsedOptions args = ParseOptions(kListCommand, argc, argv);
    if (args.WantsHelp()) {
        PrintCommandHelp(kListCommand, stdout);
        return kExitOk;
    }
    // Only the first positional is taken as the setup to list.
    Listing listing = ReadListing(args.Positionals()[0]);
    if (args.Has("--json")) {
        PrintJson(listing);
    } else {
        PrintContainer(listing);
        PrintIdentity(listing.identity);
    }
    return kExitOk;
}

}  // namespace kivpack
