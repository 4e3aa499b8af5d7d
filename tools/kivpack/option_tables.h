// The command table of every kivpack command: adding an option to a command
// is one line in option_tables.cpp, which gives it its parsing and its help.
#ifndef KIV_TOOLS_KIVPACK_OPTION_TABLES_H
#define KIV_TOOLS_KIVPACK_OPTION_TABLES_H

#include <cstddef>

#include "tools/kivpack/options.h"

namespace kivpack {

extern const CommandSpec kBuildCommand;
extern const CommandSpec kListCommand;
extern const CommandSpec kExtractCommand;
extern const CommandSpec kVerifyCommand;
extern const CommandSpec kCompressCommand;
extern const CommandSpec kExpandCommand;

// Every command, in the order `kivpack --help` lists them.
extern const CommandSpec* const kAllCommands[];
extern const size_t kAllCommandCount;

}  // namespace kivpack

#endif
