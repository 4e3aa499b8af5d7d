/*
 * Defines the command tables that drive both argument parsing and help for each kivpack command.
 * Each table gives a name, a one-line summary, a synopsis, its option entries with their count,
 * the number of operands required and a long description. ParseOptions checks a command line
 * against the entries and the operand count, and PrintCommandHelp prints the synopsis, one line
 * per option, then the description. The option arrays stay in an unnamed namespace and reach other
 * files only through the tables, and kAllCommands lists the six tables in the order of main's
 * help.
 */
#include "tools/kivpack/option_tables.h"

namespace kivpack {

namespace {

// Expands to the array and its element count, filling the option array and its count in one go;
// kListOptions gives (kListOptions, 1). It works only on a true array, because sizeof must see the
// whole array and not a pointer.
#define KIV_OPTIONS(table) table, sizeof table / sizeof table[0]

// One line per option: long name, short name, value name (none for a flag),
// help, and whether it may be given more than once.
const OptionEntry kBuildOptions[] = {
    {"--output", "-o", "OUT", "the setup to write", false},
    {"--stub", nullptr, "FILE", "the bootstrapper to build onto (default: the built-in one)",
     false},
    {"--program", nullptr, "FILE", "the secondary setup as a Windows program", false},
    {"--library", nullptr, "FILE", "the secondary setup as a 32-bit DLL exporting Setup", false},
    {"--info0", nullptr, "FILE", "setup information blob 0", false},
    {"--info1", nullptr, "FILE", "setup information blob 1", false},
    {"--info2", nullptr, "FILE", "setup information blob 2", false},
    {"--info3", nullptr, "FILE", "setup information blob 3", false},
    {"--icon", nullptr, "FILE.ico", "the setup's icon, every image of the .ico file", false},
    {"--file-version", nullptr, "A.B.C.D", "the file version of the setup's details", false},
    {"--product-version", nullptr, "A.B.C.D", "the product version of the setup's details", false},
    {"--version-string", nullptr, "KEY=VALUE", "one string of the setup's details", true},
    {"--execution-level", nullptr, "LEVEL",
     "asInvoker, highestAvailable or requireAdministrator, in a manifest", false},
    {"--manifest", nullptr, "FILE", "the application manifest to add, once checked", false},
    {"--progress-text", nullptr, "TEXT", "the window's sentence in place of its own", false},
    {"--wait", nullptr, nullptr, "wait for the program and exit with its exit code", false},
    {"--silent-switch", nullptr, "SWITCH", "the word that makes a waiting setup silent", false},
    {"--no-private-folder", nullptr, nullptr,
     "extract straight into the temporary folder, not a private folder", false},
    {"--languages", nullptr, "CODES", "the languages the setup carries, as in de,fr,ja", false},
    {"--progress-text-for", nullptr, "LANG=TEXT", "the window's sentence for one language", true},
    {"--compress", nullptr, "WHEN", "auto (default: store what would not shrink), always or never",
     false},
};

// A flag: its null value name makes ParseOptions refuse "--json=VALUE" and take no following word
// as a value.
const OptionEntry kListOptions[] = {
    {"--json", nullptr, nullptr, "print one JSON object", false},
};

// -o is accepted only with its value as the next word, because the '=' form is looked for only in
// words starting with "--"; "-o=x" is an unknown option.
const OptionEntry kExtractOptions[] = {
    {"--output", "-o", "OUT", "the file to write", false},
};

}  // namespace

// Build takes no operands: every input comes through an option, so a bare word is a usage error.
// The table does not demand --output or an image option; the synopsis only shows them, and build
// itself has to enforce them. Long names such as --progress-text-for=LANG=TEXT are too wide for
// the help column, so their help is printed on the next line.
const CommandTable kBuildCommand = {
    "build",
    "pack a stub, secondary setup images and setup information into a setup",
    "-o OUT (--program FILE | --library FILE) [OPTIONS]",
    KIV_OPTIONS(kBuildOptions),
    0,
    "Builds the setup OUT: the stub (the bootstrapper), then the compressed program\n"
    "and library images and the four setup information blobs back to back in that\n"
    "order, then the integrity record (the expanded size and CRC-32 of what the\n"
    "bootstrapper will write, which it checks) and the container trailer. At\n"
    "least one image is needed; the program image wins when both are given. An\n"
    "absent or empty blob takes no room and gets the slot (0, 0). Without --stub\n"
    "the bootstrapper built into kivpack is used.\n"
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
    "without a ProductName or with one too long for the window, \"Setup is\n"
    "preparing the setup wizard, ...\", and the build says so) unless\n"
    "--progress-text is given.\n"
    "\n"
    "Today's Windows: --execution-level asInvoker|highestAvailable|requireAdministrator\n"
    "adds an application manifest with that level, the Windows versions from Vista to\n"
    "11 and DPI awareness; --manifest FILE adds FILE as the manifest instead, once it\n"
    "passes a check. --progress-text TEXT puts TEXT (any script) in the window in\n"
    "place of its sentence, up to 1,000 characters in one line; the window grows\n"
    "to show it whole.\n"
    "\n"
    "Unattended deployment: with --wait the setup waits for its program to end and\n"
    "exits with the program's exit code (a library setup exits with 0 once Setup\n"
    "has returned), and its own failures end with codes 8000 to 8010 as well as in\n"
    "their box. --silent-switch SWITCH (only with --wait) names a word, such as /S,\n"
    "that makes the setup show no window and no box when its command line holds\n"
    "it (in any case); the switch is passed on to the program with the rest.\n"
    "\n"
    "Languages: the setup shows its window and its box in the user's language\n"
    "when it carries it, else in English. It carries every built-in language,\n"
    "  en de fr es it pt-BR nl pl ru tr ja zh-Hans zh-Hant ko ar he\n"
    "unless --languages names some, as in --languages de,fr,ja (English is always\n"
    "there). --progress-text-for LANG=TEXT\n"
    "(repeatable) gives the window's sentence for one language, with the refusals\n"
    "of --progress-text; --progress-text or the built-in sentence serves the rest.\n"
    "A --stub that is not the bootstrapper (no dialog 102) carries none unless\n"
    "these options ask for them.\n"
    "\n"
    "Private folder: the setup extracts its program or library into a new folder\n"
    "of its own with a random name in the temporary folder (locked to\n"
    "Administrators and SYSTEM when it runs elevated), which its setup\n"
    "configuration says; --no-private-folder writes it straight into the temporary\n"
    "folder, as setups of earlier versions do. A --stub older than this kivpack\n"
    "would ignore that configuration, --wait included, and is refused unless\n"
    "--no-private-folder is given.\n"
    "\n"
    "A value that starts with '-' is given as --option=VALUE, as in\n"
    "--silent-switch=--quiet; the next word never is.\n"
    "\n"
    "Only the stub's resources change. With --no-private-folder, --languages en\n"
    "and none of the other options above the stub is copied byte for byte.\n",
};

// One operand, the setup file, and the --json flag as its only option; the description must list
// every JSON key, since this text is the only help printed for them.
const CommandTable kListCommand = {
    "list",
    "show the slots of a setup's container and what the bootstrapper would do",
    "[--json] FILE",
    KIV_OPTIONS(kListOptions),
    1,
    "Shows the six slots of FILE's container trailer, the launch mode that the\n"
    "bootstrapper would choose (the program image wins over the library image)\n"
    "and the size of the image it would expand. A signed setup's trailer is found\n"
    "in front of its certificate table, as the bootstrapper finds it, and the\n"
    "integrity record in front of the trailer, which the bootstrapper checks.\n"
    "--json prints one object with the keys mode, program, library (each with\n"
    "\"stored\": true when a stored record keeps it as it is), info,\n"
    "expanded_size, signed, check ({\"expanded_size\": N, \"crc32\": \"8 hex digits\"},\n"
    "or null without a record), and file_version and product_name from the stub's\n"
    "version details (null when it has none), wait (true or false) and\n"
    "silent_switch (null when none) and private_folder (true or false) from its\n"
    "setup configuration (a configuration the bootstrapper would ignore counts as\n"
    "none), version_strings, an object of\n"
    "every string of those details, execution_level from its manifest (null\n"
    "without one), progress_text, the sentence its window shows, and languages,\n"
    "the codes of the languages it speaks (\"en\" first).\n",
};

// Operands and options may come in any order, so "extract -o OUT FILE" parses the same way as the
// synopsis form "FILE -o OUT".
const CommandTable kExtractCommand = {
    "extract",
    "write what the bootstrapper would leave in its temporary file",
    "FILE -o OUT",
    KIV_OPTIONS(kExtractOptions),
    1,
    "Writes to OUT, byte for byte, the file that the bootstrapper FILE would leave\n"
    "in its temporary folder: the expanded secondary setup, the non-empty setup\n"
    "information blobs and a new trailer. When the bootstrapper would fail, prints\n"
    "its message, writes nothing and exits 1; that includes a setup whose\n"
    "integrity record does not match what it expands to.\n",
};

// No options: with a null array and a count of 0, FindOption finds nothing and NearestOption
// offers nothing. Every word starting with '-' except --help, -h, "--" and a lone "-" is therefore
// reported as unknown with no suggestion.
const CommandTable kVerifyCommand = {
    "verify",
    "check a setup's container and report every problem found",
    "FILE",
    nullptr,
    0,
    1,
    "Checks FILE's container: a valid trailer, an image the bootstrapper can\n"
    "expand, image streams whose end marker ends exactly at their slot's end (when\n"
    "the slot gives a length), images that the bootstrapper can hand over to (a\n"
    "program that is no DLL; a 32-bit DLL that exports Setup), and setup\n"
    "information inside the file. A signed setup's trailer is found in front of\n"
    "its certificate table, and the result says that the file is signed. When the\n"
    "container has an integrity record, the expanded size and CRC-32 it holds are\n"
    "checked as the bootstrapper checks them, and the result says so; an image that\n"
    "a stored record keeps as it is is checked as it is. Exits 0 for a\n"
    "sound container; otherwise prints every problem found and exits 1.\n",
};

// Exactly two operands, input then output, and no options; any other operand count prints the
// usage line as the error.
const CommandTable kCompressCommand = {
    "compress",
    "compress a file into an image stream",
    "IN OUT",
    nullptr,
    0,
    2,
    "Compresses IN into the image stream OUT, the smallest stream of the format:\n"
    "literals and copies out of the 4096-byte window, closed by the end marker.\n"
    "'kivpack expand OUT' gives IN back. OUT appears only when complete.\n",
};

// The same shape as compress. The description states that a cut-off stream gives a shorter output
// rather than an error, which matches how MeasureStream reports endedByMarker as false instead of
// failing.
const CommandTable kExpandCommand = {
    "expand",
    "expand an image stream exactly as the bootstrapper does",
    "IN OUT",
    nullptr,
    0,
    2,
    "Expands the image stream IN into OUT exactly as the bootstrapper does: from\n"
    "the first byte of IN up to the end marker, or to the end of IN (a cut-off\n"
    "stream gives a shorter output, not an error). OUT appears only when complete.\n",
};

// The same six tables, in the same order as main lists them in its help; a new command needs its
// table here as well as its entry in main's command list.
const CommandTable* const kAllCommands[] = {&kBuildCommand,  &kListCommand,     &kExtractCommand,
                                            &kVerifyCommand, &kCompressCommand, &kExpandCommand};
// Worked out from the array, so adding a table to kAllCommands updates the count with it.
const size_t kAllCommandCount = sizeof kAllCommands / sizeof kAllCommands[0];

}  // namespace kivpack
