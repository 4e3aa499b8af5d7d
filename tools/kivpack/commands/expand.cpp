// kivpack expand IN OUT
#include <cstdio>

#include "container/bit_reader.h"
#include "container/lzss_expand.h"
#include "tools/kivpack/support/cli.h"
#include "tools/kivpack/commands/commands.h"
#include "tools/kivpack/option_tables.h"

namespace kivpack {

int RunExpand(int argc, char** argv) {
    ParsedOptions args = ParseOptions(kExpandCommand, argc, argv);
    if (args.WantsHelp()) {
        PrintCommandHelp(kExpandCommand, stdout);
        return kExitOk;
    }
    std::vector<std::string> files = args.Positionals();
    File in = OpenInput(files[0]);
    AtomicOutput out(files[1]);
    // The bit reader pulls from the input stream and is released once ExpandLzss returns; a null
    // reader is reported as out of memory.
    BitReader* reader = CreateBitReader(in.get());
    if (!reader) {
        FailBad("out of memory");
    }
    ExpandLzss(reader, out.stream());
    ReleaseBitReader(reader);
    // The input's error flag is checked only after expansion, so a read failure fails the command
    // before the output is committed.
    if (std::ferror(in.get())) {
        FailBad("cannot read " + files[0]);
    }
    out.Commit();
    return kExitOk;
}

}  // namespace kivpack
