// kivpack verify FILE
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/kivpack/support/cli.h"
#include "tools/kivpack/commands/commands.h"
#include "tools/kivpack/option_tables.h"
#include "tools/kivpack/examine/container_info.h"
#include "tools/kivpack/examine/image_check.h"

namespace kivpack {

// The most of an expanded image that verify holds to look inside it; of a
// larger image only the headers are checked, not its export table.
static const size_t kImageCheckLimit = size_t(128) << 20;

// Checks one image slot; the stream must end at the slot's end when the slot
// gives a length.
static void CheckImage(std::FILE* container, const ContainerInfo& info, const char* name,
                       SecondaryKind kind, const PayloadSlot& slot,
                       std::vector<std::string>* problems) {
    // An offset of 0 marks an absent image and is not a problem here; RunVerify reports the case
    // where both images are absent.
    if (slot.offset == 0) {
        return;
    }
    std::string where = std::string(name) + " image at offset " + std::to_string(slot.offset);
    // Each of these position checks returns on failure, so a slot that falls outside the file is
    // never read.
    if (!IsUsablePosition(slot.offset)) {
        problems->push_back(where + ": offset is 2^31 or more");
        return;
    }
    if (slot.offset >= info.fileSize) {
        problems->push_back(where + ": starts past the end of the file");
        return;
    }
    std::vector<unsigned char> image;
    // A stored image is read raw rather than decoded, at most kImageCheckLimit bytes of it.
    if (ImageIsStored(&info.stored, &info.trailer, &slot)) {
        // Its bytes as they are: the slot must lie in the file.
        if ((unsigned long long)slot.offset + slot.length > info.fileSize) {
            problems->push_back(where + ": the stored image runs past the end of the file");
            return;
        }
        // For a 200 MiB stored image this holds the first 128 MiB, the last argument below is then
        // false, and only the headers are checked.
        image.resize(std::min(size_t(slot.length), kImageCheckLimit));
        // A failed seek or short read throws instead of being listed, so verify ends without
        // printing the problems gathered so far.
        if (!SeekToPosition(container, slot.offset) ||
            std::fread(image.data(), 1, image.size(), container) != image.size()) {
            FailBad("cannot read the setup's " + std::string(name) + " image");
        }
        std::string problem =
            SecondaryImageProblem(image.data(), image.size(), kind, slot.length == image.size());
        if (!problem.empty()) {
            problems->push_back(where + " " + problem);
        }
        return;
    }
    // A compressed image is decoded in full to measure it, with only its first kImageCheckLimit
    // bytes kept in image.
    StreamInfo stream = MeasureStream(container, slot.offset, &image, kImageCheckLimit);
    // Without an end marker the image check and the end position check are both skipped.
    if (!stream.endedByMarker) {
        problems->push_back(where + ": the stream has no end marker");
        return;
    }
    std::string problem = SecondaryImageProblem(image.data(), image.size(), kind,
                                                stream.expandedSize == image.size());
    if (!problem.empty()) {
        problems->push_back(where + " " + problem);
    }
    // The end is summed in 64 bits, and a slot length of 0 leaves the stream's end unchecked; for
    // offset 4096 and length 1000 the stream must end at exactly 5096.
    unsigned long long end = (unsigned long long)slot.offset + slot.length;
    if (slot.length != 0 && stream.endPosition != end) {
        problems->push_back(where + ": the stream ends at " + std::to_string(stream.endPosition) +
                            ", not at the slot's end " + std::to_string(end));
    }
}

// Checks the integrity record as the bootstrapper will: the chosen image's
// expanded size, and the CRC-32 of it and the non-empty blobs.
static void CheckRecord(std::FILE* container, const ContainerInfo& info,
                        std::vector<std::string>* problems) {
    const IntegrityRecord& record = info.record;
    // Recomputes the figures the way the bootstrapper does; when they cannot be completed, one
    // problem is listed and neither comparison is made.
    IntegrityFigures figures = ComputeIntegrityFigures(container, info);
    if (!figures.complete) {
        problems->push_back(
            "the integrity record cannot hold: the image expands to 4 GiB or more, or setup "
            "information cannot be read (Setup.exe is damaged.)");
        return;
    }
    // Size and CRC are compared separately, so both mismatches can be listed together.
    if (figures.expandedSize != record.expandedSize) {
        problems->push_back("integrity record: the image expands to " +
                            std::to_string(figures.expandedSize) + " bytes, the record says " +
                            std::to_string(record.expandedSize) + " (Setup.exe is damaged.)");
    }
    if (figures.crc32 != record.crc32) {
        std::string crc = Crc32Text(figures.crc32);
        problems->push_back(
            "integrity record: the CRC-32 of the image and the setup information is " + crc +
            ", the record says " + Crc32Text(record.crc32) + " (Setup.exe is damaged.)");
    }
}

// Gathers every problem instead of stopping at the first, prints each on stderr with the file's
// name, and returns kExitBad when there is any.
int RunVerify(int argc, char** argv) {
    ParsedOptions args = ParseOptions(kVerifyCommand, argc, argv);
    if (args.WantsHelp()) {
        PrintCommandHelp(kVerifyCommand, stdout);
        return kExitOk;
    }
    std::vector<std::string> files = args.Positionals();
    File container = OpenInput(files[0]);
    ContainerInfo info = ExamineContainer(container.get());
    std::vector<std::string> problems;
    if (!info.valid) {
        problems.push_back(
            "no valid container trailer at the end of the file or in front of a certificate table "
            "(Setup.exe is damaged.)");
    } else {
        const ContainerTrailer& t = info.trailer;
        // Having no image is listed, yet the per-image checks below still run and return at once
        // for offset 0.
        if (t.programImage.offset == 0 && t.libraryImage.offset == 0) {
            problems.push_back("no secondary setup image");
        }
        CheckImage(container.get(), info, "program", SecondaryKind::Program, t.programImage,
                   &problems);
        CheckImage(container.get(), info, "library", SecondaryKind::Library, t.libraryImage,
                   &problems);
        for (int i = 0; i < kSetupInfoCount; ++i) {
            const PayloadSlot& s = t.setupInfo[i];
            // Empty blobs are skipped; the end is summed in 64 bits so that a large length cannot
            // wrap below the file size.
            if (s.length == 0) {
                continue;
            }
            unsigned long long end = (unsigned long long)s.offset + s.length;
            if (!IsUsablePosition(s.offset) || end > info.fileSize) {
                problems.push_back("setup information " + std::to_string(i) + " (offset " +
                                   std::to_string(s.offset) + ", length " +
                                   std::to_string(s.length) + ") lies outside the file");
            }
        }
        // A damaged stored record rules out the integrity check; otherwise the record is checked
        // only when it counts and a mode, and so an image offset, was chosen.
        if (info.stored.mark == StoredMark::Damaged) {
            problems.push_back(
                "the stored record cannot be true: it marks an image that is not there, sets an "
                "unknown mark, or gives the chosen stored image another length than the "
                "integrity record (Setup.exe is damaged.)");
        } else if (info.record.counts && info.hasMode) {
            CheckRecord(container.get(), info, &problems);
        }
    }
    // The success line names the mode and adds the integrity and signature notes that apply.
    if (problems.empty()) {
        std::printf("%s: ok, %s mode%s%s\n", files[0].c_str(),
                    info.mode == LaunchMode::Program ? "program" : "library",
                    info.record.counts ? ", integrity record checked" : "",
                    info.place.isSigned ? ", signed" : "");
        return kExitOk;
    }
    for (const std::string& p : problems) {
        std::fprintf(stderr, "kivpack: %s: %s\n", files[0].c_str(), p.c_str());
    }
    return kExitBad;
}

}  // namespace kivpack
