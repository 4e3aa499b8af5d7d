// kivpack list [--json] FILE
#include <cstdio>
#include <string>

#include "tools/kivpack/cli.h"
#include "tools/kivpack/commands.h"
#include "tools/kivpack/container_info.h"
#include "tools/kivpack/stub_branding.h"

namespace kivpack {

// The usage line, used both in the help text and by Positionals when FILE is missing or extra
// arguments are given.
static const char kListUsage[] = "kivpack list [--json] FILE";

// Both fields are printed as plain decimal numbers, so nothing needs escaping; for example, a slot
// at 4096 of 512 bytes gives {"offset": 4096, "length": 512}.
static std::string SlotJson(const PayloadSlot& s) {
    return "{\"offset\": " + std::to_string(s.offset) +
           ", \"length\": " + std::to_string(s.length) + "}";
}

// `text` (UTF-8) as a JSON string, control characters escaped.
static std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Walking unsigned bytes lets bytes of 0x80 and above pass through untouched, so multi-byte
    // UTF-8 sequences are kept whole. Only quote, backslash, the C0 controls and DEL are changed.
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
        // The replacement is made byte by byte, and bytes of 0x80 and above are kept, so UTF-8
        // text still shows as text. Each control byte becomes one '?'.
        out += c < 0x20 || c == 0x7f ? '?' : char(c);
    }
    return out;
}

// The integrity record as JSON: null when there is none that counts.
static std::string CheckJson(const IntegrityRecord& record) {
    // The key "check" is always written; only its value changes to null.
    if (!record.counts) {
        return "null";
    }
    return "{\"expanded_size\": " + std::to_string(record.expandedSize) + ", \"crc32\": \"" +
           Crc32Text(record.crc32) + "\"}";
}

static std::string SlotText(const PayloadSlot& s, bool isImage) {
    // Images and blobs mark "empty" differently. An image reads as absent at offset 0, because the
    // stub always comes before it. A setup information blob is empty when its length is 0. For
    // example, info {0, 0} prints "offset 0, length 0 (empty)".
    bool empty = isImage ? s.offset == 0 : s.length == 0;
    std::string text =
        "offset " + std::to_string(s.offset) + ", length " + std::to_string(s.length);
    return empty ? text + " (empty)" : text;
}

// Help is handled before any file is opened. Otherwise the steps are: inspect the trailer, measure
// the chosen image's stream if there is a mode, read the stub's identity, then print either the
// JSON object or the text report.
int RunList(int argc, char** argv) {
    Arguments args(argc, argv);
    if (args.WantsHelp()) {
        std::printf(
            "usage: %s\n\n"
            "Shows the six slots of FILE's container trailer, the launch mode that the\n"
            "bootstrapper would choose (the program image wins over the library image)\n"
            "and the size of the image it would expand. A signed setup's trailer is found\n"
            "in front of its certificate table, as the bootstrapper finds it, and the\n"
            "integrity record in front of the trailer, which the bootstrapper checks.\n"
            "--json prints one object with the keys mode, program, library, info,\n"
            "expanded_size, signed, check ({\"expanded_size\": N, \"crc32\": \"8 hex digits\"},\n"
            "or null without a record), and file_version and product_name from the stub's\n"
            "version details (null when it has none), wait (true or false) and\n"
            "silent_switch (null when none) from its setup configuration (a configuration\n"
            "the bootstrapper would ignore counts as none), version_strings, an object of\n"
            "every string of those details, execution_level from its manifest (null\n"
            "without one), progress_text, the sentence its window shows, and languages,\n"
            "the codes of the languages it speaks (\"en\" first).\n",
            kListUsage);
        return kExitOk;
    }
    bool json = args.Flag("--json");
    // files[0] is the single FILE argument that Positionals hands back.
    std::vector<std::string> files = args.Positionals(1, kListUsage);
    File container = OpenInput(files[0]);
    ContainerInfo info = InspectContainer(container.get());
    // Without a valid trailer the report stops here, before any slot or mode is read.
    if (!info.valid) {
        FailBad(files[0] +
                ": Setup.exe is damaged. (no container trailer at its end or before a certificate "
                "table)");
    }
    // The flag records whether `stream` holds a real measurement. Without a mode, the expanded
    // size is reported as null in JSON and left out of the text.
    bool measured = false;
    StreamInfo stream;
    if (info.hasMode) {
        // Only the image that the mode selects is measured, starting at info.imageOffset.
        stream = MeasureStream(container.get(), info.imageOffset);
        measured = true;
    }
    // The stub's version details, configuration, manifest level, window sentence and languages all
    // come from this one read, bounded by the file size.
    StubIdentity identity = ReadStubIdentity(container.get(), info.fileSize);
    const ContainerTrailer& t = info.trailer;
    // Zero, as the bootstrapper takes it, unless the record reads.
    const SetupConfig& config = identity.setupConfig.config;
    // A null mode means no image could be chosen. JSON then writes null, and the text report shows
    // info.modeError.
    const char* mode = !info.hasMode                      ? nullptr
                       : info.mode == LaunchMode::Program ? "program"
                                                          : "library";
    if (json) {
        // The object is assembled in a single string with its keys in the order the help text
        // lists them, then written in one call.
        std::string out = "{\"mode\": ";
        out += mode ? std::string("\"") + mode + "\"" : "null";
        out += ", \"program\": " + SlotJson(t.programImage);
        out += ", \"library\": " + SlotJson(t.libraryImage);
        out += ", \"info\": [";
        // Exactly kSetupInfoCount slots are written. Every slot after the first is preceded by ",
        // ", so the array has no trailing comma.
        for (int i = 0; i < kSetupInfoCount; ++i) {
            out += (i ? ", " : "") + SlotJson(t.setupInfo[i]);
        }
        out += "], \"expanded_size\": ";
        out += measured ? std::to_string(stream.expandedSize) : "null";
        out += std::string(", \"signed\": ") + (info.place.isSigned ? "true" : "false");
        out += ", \"check\": " + CheckJson(info.record);
        out += ", \"file_version\": ";
        out += identity.hasFileVersion ? JsonString(identity.fileVersion) : "null";
        out += ", \"product_name\": ";
        out += identity.hasProductName ? JsonString(identity.productName) : "null";
        out += std::string(", \"wait\": ") + (config.wait ? "true" : "false");
        out += ", \"silent_switch\": ";
        // An empty silent switch, meaning its first character is the terminator, is reported as
        // null rather than "".
        out += config.silentSwitch[0] ? JsonString(config.silentSwitch) : "null";
        out += ", \"version_strings\": {";
        // The pairs are written in the order the stub holds them, each key and value escaped
        // separately.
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
        // The closing bracket and brace end the languages array and the object, followed by a
        // single newline.
        out += "]}\n";
        std::fputs(out.c_str(), stdout);
        return kExitOk;
    }
    std::printf("file size:      %llu\n", info.fileSize);
    // For a signed file, the report gives where the trailer was found and where the certificate
    // table lies, with its size.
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
    // true selects the offset-based emptiness test used for images; the blob lines below pass
    // false.
    std::printf("program image:  %s\n", SlotText(t.programImage, true).c_str());
    std::printf("library image:  %s\n", SlotText(t.libraryImage, true).c_str());
    for (int i = 0; i < kSetupInfoCount; ++i) {
        std::printf("setup info %d:   %s\n", i, SlotText(t.setupInfo[i], false).c_str());
    }
    // `stream` is only read when a mode exists, which is exactly when MeasureStream ran.
    if (mode) {
        std::printf("mode:           %s\n", mode);
        std::printf("expanded size:  %llu\n", stream.expandedSize);
    } else {
        std::printf("mode:           none (%s)\n", info.modeError.c_str());
    }
    std::printf("file version:   %s\n",
                identity.hasFileVersion ? identity.fileVersion.c_str() : "none");
    std::printf("product name:   %s\n",
                identity.hasProductName ? PrintableText(identity.productName).c_str() : "none");
    // The note appears when a configuration is present but unusable. In that case config holds the
    // zero values, so wait prints "no" and the switch prints "none".
    const char* ignored = identity.setupConfig.present && !identity.setupConfig.valid
                              ? " (its configuration is damaged or newer, and ignored)"
                              : "";
    std::printf("wait:           %s%s\n", config.wait ? "yes" : "no", ignored);
    std::printf("silent switch:  %s\n", config.silentSwitch[0] ? config.silentSwitch : "none");
    // When there are strings, the heading stays bare and each pair follows on its own indented
    // line.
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
    std::string languages;
    for (const std::string& code : identity.languages) {
        // Codes are joined by single spaces with no leading space; for example, {"en", "de"}
        // prints "en de".
        languages += (languages.empty() ? "" : " ") + code;
    }
    std::printf("languages:      %s\n", languages.c_str());
    // The exit code is kExitOk for both output forms; failures leave earlier, through FailBad.
    return kExitOk;
}

}  // namespace kivpack
