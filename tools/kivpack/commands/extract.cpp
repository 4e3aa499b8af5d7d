// kivpack extract FILE -o OUT
#include <cstdio>

#include "container/rewrite.h"
#include "container/setup_texts.h"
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
    // Unlike compress and expand, the output is an option here, and leaving it out is a usage
    // error.
    if (!args.Value("--output", &outPath)) {
        FailUsage("no output: give -o OUT");
    }
    std::vector<std::string> files = args.Positionals();
    // An output path that names the setup being read is refused before anything is opened or
    // written.
    RefuseOutputOverInputs(outPath, {{"the setup to extract", files[0]}},
                           "extract to another file");
    File container = OpenInput(files[0]);

    ContainerTrailer trailer;
    IntegrityRecord record;
    LaunchMode mode;
    uint32_t imageOffset = 0;
    // Each step runs only while the one before it gave SetupFailure::None, so the first failure is
    // the one reported.
    SetupFailure failure = LoadContainerTrailer(container.get(), &trailer, &record);
    if (failure == SetupFailure::None) {
        failure = ChooseSecondaryImage(&trailer, &mode, &imageOffset);
    }
    if (failure == SetupFailure::None) {
        // The output is created only once an image has been chosen, and committed only when
        // writing the secondary setup gave no failure.
        AtomicOutput out(outPath);
        failure = SecondaryWriteFailure(WriteSecondarySetup(container.get(), &trailer, &record,
                                                            imageOffset, out.stream(), nullptr));
        if (failure == SetupFailure::None) {
            out.Commit();
            return kExitOk;
        }
    }
    // The setup's own words for what is wrong with it.
    FailBad(files[0] + ": " + AsTerminalText(EnglishSetupText(unsigned(failure))));
}

}  // namespace kivpack
