// kivpack extract FILE -o OUT
#include <cstdio>

#include "container/rewrite.h"
#include "tools/kivpack/support/cli.h"
#include "tools/kivpack/commands/commands.h"
#include "tools/kivpack/option_tables.h"

namespace kivpack {

int RunExtract(int argc, char** argv) {
    ParsedOptions args = ParseOptions(kExtractCommand, argc, argv);
    if (args.WantsHelp()) {
        PrintCommandHelp(kExtractCommand, stdout);
        return kExitOk;
    }
    std::string outPath;
    if (!args.Value("--output", &outPath)) {
        FailUsage("no output: give -o OUT");
    }
    std::vector<std::string> files = args.Positionals();
    RefuseOutputOverInputs(outPath, {{"the setup to extract", files[0]}},
                           "extract to another file");
    File container = OpenInput(files[0]);

    ResetErrorLatch();
    ContainerTrailer trailer;
    IntegrityRecord record;
    LaunchMode mode;
    uint32_t imageOffset = 0;
    if (!LoadContainerTrailer(container.get(), &trailer, &record) ||
        !ChooseSecondaryImage(&trailer, &mode, &imageOffset)) {
        FailBad(files[0] + ": " + AsTerminalText(errorLatch.text));
    }
    AtomicOutput out(outPath);
    if (WriteSecondarySetup(container.get(), &trailer, &record, imageOffset, out.stream(),
                            nullptr) != SecondaryWrite::Written) {
        FailBad(files[0] + ": " + AsTerminalText(errorLatch.text));
    }
    out.Commit();
    return kExitOk;
}

}  // namespace kivpack
