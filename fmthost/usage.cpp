#include "fmthost/usage.h"

namespace fmthost {
namespace {

constexpr const char* kGeneral =
    "Usage: fmthost [--plugin PATH] COMMAND ARCHIVE [OPTIONS] [PATTERN...]\n"
    "\n"
    "A command-line archive manager for .gz files and gzip-compressed tar archives\n"
    "(.tgz, .tar.gz, .hmx, .hmz). It does its work through the gzfmt plug-in, which it\n"
    "loads at run time.\n"
    "\n"
    "Commands:\n"
    "  list ARCHIVE                 list the items of the archive\n"
    "  test ARCHIVE [PATTERN...]    decode the items and check their CRC-32\n"
    "  extract ARCHIVE [PATTERN...] extract the items into the current directory\n"
    "  help [COMMAND]               show this help, or the help of a command\n"
    "\n"
    "Options:\n"
    "  --plugin PATH   load the plug-in from PATH; by default it is looked for beside\n"
    "                  the executable, then in ../lib/gzfmt/ relative to it\n"
    "  -h, --help      show help (after a command: the help of that command)\n"
    "  -V, --version   show the version\n"
    "\n"
    "Exit status: 0 success; 1 the file is not an archive the plug-in recognises, or\n"
    "it cannot be read; 2 damaged data, or errors were reported; 3 a bad command line,\n"
    "or the plug-in cannot be loaded; 130 interrupted (Ctrl-C, or a cancel answer).\n";

constexpr const char* kList =
    "Usage: fmthost list ARCHIVE\n"
    "\n"
    "Lists the items of ARCHIVE: modified time (local time), size, packed size ('-'\n"
    "where the format does not tell it per item), 'd' for a directory, and the name.\n"
    "The summary gives the number of items, their total size and the format (GZIP or\n"
    "TAR+GZIP); for a plain .gz file also the system that made it, and whether it\n"
    "carries a comment or is marked encrypted.\n"
    "\n"
    "Exit status: 0 listed; 1 not a recognised archive, or unreadable; 2 the list\n"
    "ended on damaged data or a read error; 130 interrupted.\n"
    "\n"
    "--plugin PATH names the plug-in to load (see fmthost --help).\n";

constexpr const char* kTest =
    "Usage: fmthost test ARCHIVE [-q] [PATTERN...]\n"
    "\n"
    "Decodes the items of ARCHIVE without writing anything and checks their CRC-32.\n"
    "\n"
    "  -q, --quiet   do not name each item as it is tested\n"
    "\n"
    "PATTERNs choose items by name with shell wildcards: '*' (which also matches '/'),\n"
    "'?' and [...]. A pattern that matches a directory chooses everything in it.\n"
    "Without patterns every item is tested. Quote patterns so that the shell leaves them\n"
    "alone.\n"
    "\n"
    "Exit status: 0 no errors; 1 not a recognised archive; 2 errors were reported\n"
    "(also when a pattern matched nothing); 130 interrupted.\n"
    "\n"
    "--plugin PATH names the plug-in to load (see fmthost --help).\n";

constexpr const char* kExtract =
    "Usage: fmthost extract ARCHIVE [-C DIR] [--flat] [-f | --skip-existing] [-q]\n"
    "                       [PATTERN...]\n"
    "\n"
    "Extracts the items of ARCHIVE into the current directory.\n"
    "\n"
    "  -C, --directory DIR  extract into DIR (created when missing)\n"
    "  --flat               drop the directories of the stored names: every file\n"
    "                       lands directly in the target directory\n"
    "  -f, --force          replace existing files without asking\n"
    "  --skip-existing      keep existing files without asking\n"
    "  -q, --quiet          do not name each item as it is extracted\n"
    "\n"
    "Without -f or --skip-existing, fmthost asks before replacing a file when it runs\n"
    "on a terminal (yes, no, all, cancel) and keeps the file otherwise.\n"
    "\n"
    "PATTERNs choose items by name with shell wildcards: '*' (which also matches '/'),\n"
    "'?' and [...]. A pattern that matches a directory chooses everything in it.\n"
    "Without patterns every item is extracted.\n"
    "\n"
    "Exit status: 0 no errors; 1 not a recognised archive; 2 errors were reported\n"
    "(also when a pattern matched nothing); 130 interrupted or cancelled.\n"
    "\n"
    "--plugin PATH names the plug-in to load (see fmthost --help).\n";

}  // namespace

std::string HelpText(Command command) {
  switch (command) {
    case Command::kList:
      return kList;
    case Command::kTest:
      return kTest;
    case Command::kExtract:
      return kExtract;
    case Command::kNone:
      break;
  }
  return kGeneral;
}

std::string VersionText() {
  return std::string("fmthost ") + kVersion + "\n";
}

}  // namespace fmthost
