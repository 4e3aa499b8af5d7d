// kivpack compress IN OUT
#include <cstdio>

#include "container/lzss_compress.h"
#include "tools/kivpack/support/cli.h"
#include "tools/kivpack/commands/commands.h"
#include "tools/kivpack/option_tables.h"
#include "tools/kivpack/support/progress_meter.h"
#include "tools/kivpack/support/whole_input.h"

namespace kivpack {

// Reads the whole of IN into memory before compressing, and writes through an AtomicOutput that is
// committed only after the compressor returns and the meter has finished; a Failure thrown on the
// way never reaches Commit.
int RunCompress(int argc, char** argv) {
    ParsedOptions args = ParseOptions(kCompressCommand, argc, argv);
    if (args.WantsHelp()) {
        PrintCommandHelp(kCompressCommand, stdout);
        return kExitOk;
    }
    std::vector<std::string> files = args.Positionals();
    std::vector<unsigned char> plain = ReadRest(OpenInput(files[0]).get(), files[0]);
    AtomicOutput out(files[1]);
    ProgressMeter meter("compressing " + files[0]);
    // The callback hands the compressor's done and total byte counts straight to the meter.
    CompressLzssToFile(plain.data(), plain.size(), out.stream(),
                       [&meter](uint64_t done, uint64_t total) { meter.Update(done, total); });
    meter.Finish();
    out.Commit();
    return kExitOk;
}

}  // namespace kivpack
