// kivpack build -o OUT [--stub FILE] [--program FILE] [--library FILE] [--info0..3 FILE]
//               [--icon FILE.ico] [--file-version A.B.C.D] [--product-version A.B.C.D]
//               [--version-string KEY=VALUE]...
//               [--execution-level LEVEL | --manifest FILE] [--progress-text TEXT]
//               [--wait [--silent-switch SWITCH]]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "container/container_trailer.h"
#include "container/crc32.h"
#include "container/integrity_record.h"
#include "container/lzss_compress.h"
#include "container/setup_config.h"
#include "tools/kivpack/cli.h"
#include "tools/kivpack/commands.h"
#include "tools/kivpack/dialog_text.h"
#include "tools/kivpack/embedded_stub.h"
#include "tools/kivpack/image_check.h"
#include "tools/kivpack/language_options.h"
#include "tools/kivpack/manifest.h"
#include "tools/kivpack/progress_meter.h"
#include "tools/kivpack/stub_branding.h"
#include "tools/kivpack/text_utf16.h"
#include "tools/kivpack/whole_input.h"

namespace kivpack {

static const char kBuildUsage[] =
    "kivpack build -o OUT [--stub FILE] [--program FILE] [--library FILE]\n"
    "                     [--info0 FILE] [--info1 FILE] [--info2 FILE] [--info3 FILE]\n"
    "                     [--icon FILE.ico] [--file-version A.B.C.D] [--product-version A.B.C.D]\n"
    "                     [--version-string KEY=VALUE]...\n"
    "                     [--execution-level LEVEL | --manifest FILE] [--progress-text TEXT]\n"
    "                     [--wait [--silent-switch SWITCH]]\n"
    "                     [--languages CODES] [--progress-text-for LANG=TEXT]...";

// The bootstrapper seeks with signed 32-bit positions: neither the built file
// nor the file it rewrites into its temporary folder may reach 2 GiB.
static const unsigned long long kPositionLimit = 1ull << 31;

namespace {

struct Input {
    std::string path;  // empty: not given
    File file;
    unsigned long long size = 0;
    std::vector<unsigned char> bytes;  // an image's contents, once checked
};

// Whether `stub` already ends in a container trailer, as a reader would find
// it: a stub like that is a built setup, and building onto it would bury
// its container.
bool EndsInTrailer(const std::vector<unsigned char>& stub) {
    if (stub.size() < kTrailerSize) {
        return false;
    }
    ContainerTrailer trailer;
    DecodeContainerTrailer(stub.data() + stub.size() - kTrailerSize, &trailer);
    return HasContainerSignature(&trailer) != 0;
}

// What goes into the integrity record: the chosen image's size and the CRC-32
// of what the bootstrapper writes, the image and then the non-empty blobs.
struct Check {
    uint32_t expandedSize = 0;
    uint32_t crc32 = 0;
};

// Writes one image stream at the output's end and gives its slot. `check`
// (null for the image that is not chosen) starts from its bytes.
PayloadSlot WriteImage(Input& image, const char* what, unsigned long long position, std::FILE* out,
                       Check* check) {
    std::vector<unsigned char> plain = std::move(image.bytes);
    if (check) {
        check->expandedSize = uint32_t(plain.size());  // below 2^31, checked before
        check->crc32 = Crc32Update(0, plain.data(), plain.size());
    }
    ProgressMeter meter(std::string("compressing the ") + what + " image");
    LzssStats stats =
        CompressLzssToFile(plain.data(), plain.size(), out,
                           [&meter](uint64_t done, uint64_t total) { meter.Update(done, total); });
    meter.Finish();
    if (position + stats.bytes >= kPositionLimit) {
        FailBad("the setup would be 2 GiB or more, which the bootstrapper cannot read");
    }
    return PayloadSlot{uint32_t(position), uint32_t(stats.bytes)};
}

// Copies one setup information blob, exactly the size measured when it was
// opened, folds it into the check, and gives its slot; an empty or absent
// blob takes no room.
PayloadSlot WriteBlob(Input& blob, unsigned long long position, std::FILE* out, Check* check) {
    if (blob.size == 0) {
        return PayloadSlot{0, 0};
    }
    static char chunk[1 << 16];
    unsigned long long left = blob.size;
    while (left > 0) {
        size_t want = left < sizeof chunk ? size_t(left) : sizeof chunk;
        size_t got = std::fread(chunk, 1, want, blob.file.get());
        if (got != want) {
            FailBad("cannot read " + blob.path + ": it changed while it was being read");
        }
        std::fwrite(chunk, 1, got, out);  // errors show in Commit()
        check->crc32 = Crc32Update(check->crc32, reinterpret_cast<unsigned char*>(chunk), got);
        left -= got;
    }
    return PayloadSlot{uint32_t(position), uint32_t(blob.size)};
}

// The branding options as given, taken with the others so that a usage
// error is reported as one; their values are checked by CheckBranding.
struct BrandingOptions {
    bool hasIcon = false, hasFileVersion = false, hasProductVersion = false;
    std::string iconPath, fileVersion, productVersion;
    std::vector<std::string> strings;
    bool hasExecutionLevel = false, hasManifest = false, hasProgressText = false;
    std::string executionLevel, manifestPath, progressText;

    // Whether the product's own icon or details are given.
    bool brands() const {
        return hasIcon || hasFileVersion || hasProductVersion || !strings.empty();
    }
};

BrandingOptions TakeBrandingOptions(Arguments& args) {
    BrandingOptions o;
    o.hasIcon = args.Option("--icon", &o.iconPath);
    o.hasFileVersion = args.Option("--file-version", &o.fileVersion);
    o.hasProductVersion = args.Option("--product-version", &o.productVersion);
    o.strings = args.Options("--version-string");
    o.hasExecutionLevel = args.Option("--execution-level", &o.executionLevel);
    o.hasManifest = args.Option("--manifest", &o.manifestPath);
    o.hasProgressText = args.Option("--progress-text", &o.progressText);
    if (o.hasExecutionLevel && o.hasManifest) {
        FailUsage(
            "give --execution-level or --manifest, not both: --manifest FILE replaces the "
            "whole manifest that --execution-level writes");
    }
    return o;
}

// The window's sentence: the one given; else, when the build brands the
// setup, the product's (or, without a product name or with one too wide, a
// sentence that names no product); else none (the stub's stays).
std::string CheckSentence(const BrandingOptions& o, const Branding& branding) {
    if (o.hasProgressText) {
        std::u16string wide;
        if (!Utf8ToUtf16(o.progressText, &wide)) {
            FailBad("--progress-text is not valid UTF-8");
        }
        std::string problem = SentenceProblem(wide);
        if (!problem.empty()) {
            FailBad("--progress-text cannot be the window's sentence: " + problem);
        }
        return o.progressText;
    }
    std::string productName;
    for (const auto& kv : branding.strings) {
        if (kv.first == "ProductName") {
            productName = kv.second;
        }
    }
    BuildSentence built = SentenceForBranding(o.brands(), productName);
    if (!built.problem.empty()) {
        // The build goes on: a setup whose window names no product is still
        // sound, and the author is told how to name it.
        std::fprintf(stderr,
                     "kivpack: note: the window cannot say \"%s\": %s; it says \"%s\" "
                     "instead; give --progress-text with a sentence of your own\n",
                     ProductSentence(productName).c_str(), built.problem.c_str(),
                     built.sentence.c_str());
    }
    return built.sentence;
}

// Checks the versions and strings (exit 1 with a clear message); the icon
// is read later, with the other input files.
Branding CheckBranding(const BrandingOptions& o) {
    Branding branding;
    const char* fourNumbers = ": give four numbers below 65536, as in 1.2.0.7";
    branding.hasFileVersion = o.hasFileVersion;
    if (o.hasFileVersion && !ParseFourPartVersion(o.fileVersion, branding.fileVersion)) {
        FailBad("--file-version " + o.fileVersion + fourNumbers);
    }
    branding.hasProductVersion = o.hasProductVersion;
    if (o.hasProductVersion && !ParseFourPartVersion(o.productVersion, branding.productVersion)) {
        FailBad("--product-version " + o.productVersion + fourNumbers);
    }
    for (const std::string& pair : o.strings) {
        size_t eq = pair.find('=');
        if (eq == std::string::npos) {
            FailBad("--version-string " + pair + ": give KEY=VALUE");
        }
        if (eq == 0) {
            FailBad("--version-string " + pair + ": the key is empty");
        }
        branding.strings.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
    }
    if (o.hasExecutionLevel) {
        if (!IsExecutionLevel(o.executionLevel)) {
            FailBad("--execution-level " + o.executionLevel +
                    ": give asInvoker, highestAvailable or requireAdministrator");
        }
        branding.manifest = ExecutionLevelManifest(o.executionLevel);
    }
    branding.progressText = CheckSentence(o, branding);
    return branding;
}

// The manifest file at `path`, byte for byte, once it passes the check.
std::string ReadManifest(const std::string& path) {
    File file = OpenInput(path);
    if (FileSize(file.get()) > (unsigned long long)kMaxManifestSize) {
        FailBad(path + " cannot be the setup's manifest: it is larger than " +
                std::to_string(kMaxManifestSize >> 20) + " MiB");
    }
    std::vector<unsigned char> bytes = ReadRest(file.get(), path);
    std::string problem = ManifestProblem(bytes.data(), bytes.size());
    if (!problem.empty()) {
        FailBad(path + " cannot be the setup's manifest: " + problem);
    }
    return std::string(bytes.begin(), bytes.end());
}

// The images of the .ico file at `path`.
std::vector<IconImage> ReadIcon(const std::string& path) {
    std::vector<unsigned char> bytes = ReadRest(OpenInput(path).get(), path);
    std::vector<IconImage> images;
    std::string error;
    if (!ReadIconFile(bytes, &images, &error)) {
        FailBad(path + ": " + error);
    }
    return images;
}

// --wait and --silent-switch as given. A switch without --wait is a usage
// error: only a waiting setup reports through its exit code, so a silent one
// that does not wait would hide its failures altogether.
struct DeploymentOptions {
    bool wait = false;
    bool hasSwitch = false;
    std::string silentSwitch;
};

DeploymentOptions TakeDeploymentOptions(Arguments& args) {
    DeploymentOptions o;
    o.wait = args.Flag("--wait");
    o.hasSwitch = args.Option("--silent-switch", &o.silentSwitch);
    if (o.hasSwitch && !o.wait) {
        FailUsage(
            "--silent-switch needs --wait: a silent setup reports only through its exit code");
    }
    return o;
}

// The setup configuration record, or nothing without --wait; a switch that
// is not one printable ASCII word fails the run.
std::vector<unsigned char> SetupConfigRecord(const DeploymentOptions& o) {
    std::vector<unsigned char> record;
    if (!o.wait) {
        return record;
    }
    if (o.hasSwitch && !IsValidSilentSwitch(o.silentSwitch.c_str())) {
        FailBad("--silent-switch " + o.silentSwitch + ": give one word of 1 to " +
                std::to_string(kSetupConfigMaxSwitch) +
                " printable ASCII characters without blanks, as in /S");
    }
    SetupConfig config{};
    config.wait = 1;
    o.silentSwitch.copy(config.silentSwitch, sizeof config.silentSwitch - 1);
    record.resize(kSetupConfigMaxSize);
    record.resize(WriteSetupConfig(&config, record.data(), record.size()));
    return record;
}

}  // namespace

int RunBuild(int argc, char** argv) {
    Arguments args(argc, argv);
    if (args.WantsHelp()) {
        std::printf(
            "usage: %s\n\n"
            "Builds the setup OUT: the stub (the bootstrapper), then the compressed program\n"
            "and library images and the four setup information blobs back to back in that\n"
            "order, then the integrity record (the expanded size and CRC-32 of what the\n"
            "bootstrapper will write, which it checks) and the container trailer. At\n"
            "least one image is needed; the program image wins when both are given. An\n"
            "absent or empty blob takes no room and gets the slot (0, 0). Without --stub\n"
            "the bootstrapper built into kivpack is used%s.\n"
            "OUT appears only when complete, and never over one of the inputs.\n"
            "\n"
            "Refused, as they could only fail on the user's machine: a --program that is\n"
            "empty, no Windows program or a DLL; a --library that is no 32-bit DLL or does\n"
            "not export an entry named exactly Setup.\n"
            "\n"
            "Branding: --icon replaces the setup's icon (the one its window and Explorer\n"
            "show) with every image of a .ico file. --file-version and --product-version\n"
            "set the version numbers of its details, and the FileVersion and\n"
            "ProductVersion strings as \"A, B, C, D\"; --version-string sets any string\n"
            "(ProductName, CompanyName, FileDescription, LegalCopyright, ...; the last one\n"
            "given for a key wins). A branded setup names the product, not the packer:\n"
            "the stub's ProductName, CompanyName and LegalCopyright are left out unless\n"
            "given, FileDescription becomes \"<ProductName> Setup\" unless given, and the\n"
            "window says \"Setup is preparing the <ProductName> setup wizard, ...\" (or,\n"
            "without a ProductName or with one too wide for the window, \"Setup is\n"
            "preparing the setup wizard, ...\", and the build says so) unless\n"
            "--progress-text is given.\n"
            "\n"
            "Today's Windows: --execution-level asInvoker|highestAvailable|requireAdministrator\n"
            "adds an application manifest with that level, the Windows versions from Vista to\n"
            "11 and DPI awareness; --manifest FILE adds FILE as the manifest instead, once it\n"
            "passes a check. --progress-text TEXT puts TEXT (any script) in the window in\n"
            "place of its sentence; it must fit: at most 107 columns, East Asian wide\n"
            "characters counting 2.\n"
            "\n"
            "Unattended deployment: with --wait the setup waits for its program to end and\n"
            "exits with the program's exit code (a library setup exits with 0 once Setup\n"
            "has returned), and its own failures end with codes 8000 to 8009 as well as in\n"
            "their box. --silent-switch SWITCH (only with --wait) names a word, such as /S,\n"
            "that makes the setup show no window and no box when its command line holds\n"
            "it (in any case); the switch is passed on to the program with the rest.\n"
            "\n"
            "Languages: the setup shows its window and its box in the user's language\n"
            "when it carries it, else in English. It carries every built-in language,\n"
            "  %s\n"
            "unless --languages names some, as in --languages de,fr,ja (English is always\n"
            "there). --progress-text-for LANG=TEXT\n"
            "(repeatable) gives the window's sentence for one language, with the refusals\n"
            "of --progress-text; --progress-text or the built-in sentence serves the rest.\n"
            "A --stub that is not the bootstrapper (no dialog 102) carries none unless\n"
            "these options ask for them.\n"
            "\n"
            "Only the stub's resources change. With --languages en and without the other\n"
            "options the stub is copied byte for byte.\n",
            kBuildUsage, kEmbeddedStubSize ? "" : " (this kivpack carries none)",
            BuiltInLanguageList().c_str());
        return kExitOk;
    }
    std::string outPath;
    if (!args.Option("-o", &outPath)) {
        FailUsage(std::string("usage: ") + kBuildUsage);
    }
    std::string stubPath;
    bool stubGiven = args.Option("--stub", &stubPath);
    // Every option is taken before any file is opened, so that a usage error
    // is reported as one whatever else is wrong.
    std::string programPath, libraryPath, infoPaths[kSetupInfoCount];
    bool hasProgram = args.Option("--program", &programPath);
    bool hasLibrary = args.Option("--library", &libraryPath);
    for (int i = 0; i < kSetupInfoCount; ++i) {
        args.Option("--info" + std::to_string(i), &infoPaths[i]);
    }
    BrandingOptions brandingOptions = TakeBrandingOptions(args);
    DeploymentOptions deploymentOptions = TakeDeploymentOptions(args);
    LanguageOptions languageOptions = TakeLanguageOptions(args);
    args.Positionals(0, kBuildUsage);
    if (!hasProgram && !hasLibrary) {
        FailUsage("no secondary setup image: give --program FILE or --library FILE");
    }
    std::vector<NamedInput> inputs = {{"the --stub file", stubGiven ? stubPath : ""},
                                      {"the --program file", programPath},
                                      {"the --library file", libraryPath},
                                      {"the --icon file", brandingOptions.iconPath}};
    for (int i = 0; i < kSetupInfoCount; ++i) {
        inputs.push_back({"the --info" + std::to_string(i) + " file", infoPaths[i]});
    }
    if (!stubGiven && kEmbeddedStubSize == 0) {
        FailUsage("this kivpack carries no stub: give --stub FILE");
    }
    RefuseOutputOverInputs(outPath, inputs, "write the setup to another file");
    Branding branding = CheckBranding(brandingOptions);
    branding.setupConfig = SetupConfigRecord(deploymentOptions);
    branding.languages = PlanLanguages(
        languageOptions, brandingOptions.hasProgressText ? brandingOptions.progressText : "",
        brandingOptions.brands(), branding.strings, &branding.progressText);

    std::vector<unsigned char> stub;
    if (stubGiven) {
        stub = ReadRest(OpenInput(stubPath).get(), stubPath);
    } else {
        stubPath = "the built-in stub";
        stub.assign(kEmbeddedStub, kEmbeddedStub + kEmbeddedStubSize);
    }
    if (stub.empty()) {
        FailBad(stubPath + " is empty: an image at offset 0 would read as absent");
    }
    if (EndsInTrailer(stub)) {
        FailBad(stubPath + " already ends in a container trailer (is it a built setup?)");
    }
    if (brandingOptions.hasIcon) {
        branding.icon = ReadIcon(brandingOptions.iconPath);
    }
    if (brandingOptions.hasManifest) {
        branding.manifest = ReadManifest(brandingOptions.manifestPath);
    }
    if (!languageOptions.given() && !StubCanCarryLanguages(stub)) {
        branding.languages.carried.clear();  // not the bootstrapper: it shows none of them
    }
    if (!branding.empty()) {
        stub = BrandStub(stub, stubPath, branding);
    }

    // Every input is opened, and so known to be readable, before OUT is begun.
    Input program, library, info[kSetupInfoCount];
    auto open = [](const std::string& path) {
        Input input;
        input.path = path;
        if (!path.empty()) {
            input.file = OpenInput(path);
            input.size = FileSize(input.file.get());
        }
        return input;
    };
    program = open(hasProgram ? programPath : "");
    library = open(hasLibrary ? libraryPath : "");
    unsigned long long blobs = 0;
    for (int i = 0; i < kSetupInfoCount; ++i) {
        info[i] = open(infoPaths[i]);
        blobs += info[i].size;
    }

    // Refuse what cannot work before compressing anything: sizes first,
    // which need no reading, then what the bootstrapper needs of each image.
    const unsigned long long tail = kIntegrityRecordSize + kTrailerSize;
    if (stub.size() + blobs + tail >= kPositionLimit) {
        FailBad("the setup would be 2 GiB or more, which the bootstrapper cannot read");
    }
    const Input& chosen = hasProgram ? program : library;
    if (chosen.size + blobs + kTrailerSize >= kPositionLimit) {
        FailBad("the extracted setup would be 2 GiB or more (" + std::to_string(chosen.size) +
                " bytes of " + (hasProgram ? "program" : "library") +
                " and the setup information), which the bootstrapper cannot write");
    }
    auto checkImage = [](Input& image, const char* option, SecondaryKind kind) {
        image.bytes = ReadRest(image.file.get(), image.path);
        std::string problem = SecondaryImageProblem(image.bytes.data(), image.bytes.size(), kind);
        if (!problem.empty()) {
            FailBad(std::string(option) + " " + image.path + " " + problem);
        }
    };
    if (hasProgram) {
        checkImage(program, "--program", SecondaryKind::Program);
    }
    if (hasLibrary) {
        checkImage(library, "--library", SecondaryKind::Library);
    }

    AtomicOutput out(outPath);
    std::FILE* stream = out.stream();
    std::fwrite(stub.data(), 1, stub.size(), stream);
    unsigned long long position = stub.size();
    ContainerTrailer trailer{};
    Check check;
    if (hasProgram) {
        trailer.programImage = WriteImage(program, "program", position, stream, &check);
        position += trailer.programImage.length;
    }
    if (hasLibrary) {
        trailer.libraryImage =
            WriteImage(library, "library", position, stream, hasProgram ? nullptr : &check);
        position += trailer.libraryImage.length;
    }
    for (int i = 0; i < kSetupInfoCount; ++i) {
        trailer.setupInfo[i] = WriteBlob(info[i], position, stream, &check);
        position += trailer.setupInfo[i].length;
    }
    if (position + tail >= kPositionLimit) {
        FailBad("the setup would be 2 GiB or more, which the bootstrapper cannot read");
    }
    // The integrity record, right in front of the trailer and outside every
    // piece; a bootstrapper that knows none reads past it.
    unsigned char record[kIntegrityRecordSize];
    EncodeIntegrityRecord(check.expandedSize, check.crc32, record);
    std::fwrite(record, 1, sizeof record, stream);
    std::memcpy(trailer.signature, kContainerSignature, kSignatureSize);
    WriteContainerTrailer(stream, &trailer);
    out.Commit();
    return kExitOk;
}

}  // namespace kivpack
