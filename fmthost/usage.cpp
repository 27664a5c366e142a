/*
 * Holds the help texts as constants and returns the one that belongs to a command, or the general
 * text when there is none. Nothing is computed from the program's behaviour: exit statuses,
 * options and search places are written out by hand, several of them in more than one text, so a
 * change in behaviour has to be carried into each text that mentions it. Every text ends with a
 * line end and can be printed as it stands.
 */
#include "fmthost/usage.h"

namespace fmthost {
namespace {

// The compiler joins the adjacent literals into one string, so each line needs its own line end or
// it runs into the next. Doubled backslashes print as single ones: the user sees \033 for an
// escaped control character and two backslashes for an escaped backslash. The search places given
// for --plugin follow the order of PluginCandidates and have to change with it. Status 3 is
// described only here, not in the texts of the single commands.
constexpr const char* kGeneral =
    "Usage: fmthost [--plugin PATH] COMMAND ARCHIVE [OPTIONS] [PATTERN...]\n"
    "\n"
    "A command-line archive manager for .gz files and gzip-compressed tar archives\n"
    "(.tgz, .tar.gz, .hmx, .hmz). It does its work through the gzfmt plug-in, which it\n"
    "loads at run time.\n"
    "\n"
    "Commands:\n"
    "  list ARCHIVE...              list the items of each archive\n"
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
    "Names from an archive are shown with control characters escaped (\\n, \\t, \\033,\n"
    "...); on systems other than Windows also bytes that are not UTF-8 (\\303) and a\n"
    "backslash (\\\\). Listings and item names go to standard output, problems to\n"
    "standard error, with the system's reason for a failed read, write or create.\n"
    "\n"
    "Ctrl-C stops at the plug-in's next check; a second Ctrl-C ends fmthost at once and\n"
    "removes the file it was writing.\n"
    "\n"
    "Exit status: 0 success; 1 the file is not an archive the plug-in recognises, or\n"
    "it cannot be read; 2 damaged data, or errors were reported; 3 a bad command line,\n"
    "or the plug-in cannot be loaded; 4 the archive is not a regular file (a directory,\n"
    "a pipe, a device, or '-' for standard input); 130 interrupted (Ctrl-C, or a cancel\n"
    "answer). A second Ctrl-C ends fmthost by the signal (a shell reports 130).\n";

// The order for several archives is a ranking, not the highest number: statuses 4 and 1 together
// give 1, and adding a 2 gives 2.
constexpr const char* kList =
    "Usage: fmthost list ARCHIVE...\n"
    "\n"
    "Lists the items of each ARCHIVE: modified time (local time), size, packed size ('-'\n"
    "where the format does not tell it per item), 'd' for a directory, and the name.\n"
    "The summary gives the number of items, their total size and the format (GZIP or\n"
    "TAR+GZIP); for a plain .gz file also the system that made it, and whether it\n"
    "carries a comment or is marked encrypted.\n"
    "\n"
    "With several archives each listing is headed by the archive's name and a colon,\n"
    "after an empty line; an archive that cannot be listed has only its message on\n"
    "standard error. One archive is listed without a heading.\n"
    "\n"
    "Exit status: 0 listed; 1 not a recognised archive, or unreadable; 2 the list\n"
    "ended on damaged data or a read error; 4 not a regular file; 130 interrupted.\n"
    "With several archives, the worst of them: 130, then 2, then 1, then 4.\n"
    "\n"
    "--plugin PATH names the plug-in to load (see fmthost --help).\n";

// The promise about directories rests on Selection, which also tries a pattern on each directory
// above an item: "docs" chooses "docs/a/b.txt", and so does "docs/", since trailing slashes are
// dropped. The advice to quote is there because a shell may replace an unquoted '*' with file
// names from the current directory before fmthost sees the pattern.
constexpr const char* kTest =
    "Usage: fmthost test ARCHIVE [-q] [PATTERN...]\n"
    "\n"
    "Decodes the items of ARCHIVE without writing anything and checks their CRC-32.\n"
    "\n"
    "  -q, --quiet   do not name each item as it is tested, nor count them at the end\n"
    "\n"
    "PATTERNs choose items by name with shell wildcards: '*' (which also matches '/'),\n"
    "'?' and [...]. A pattern that matches a directory chooses everything in it.\n"
    "Without patterns every item is tested. Quote patterns so that the shell leaves them\n"
    "alone.\n"
    "\n"
    "Exit status: 0 no errors; 1 not a recognised archive; 2 errors were reported\n"
    "(also when a pattern matched nothing); 4 not a regular file; 130 interrupted.\n"
    "\n"
    "--plugin PATH names the plug-in to load (see fmthost --help).\n";

// The wildcard paragraph repeats most of the one in kTest, so a change to the matching has to
// reach both. Status 130 also covers a cancel answer here, since extraction can ask a question and
// a test does not write files.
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
    "  -q, --quiet          do not name each item as it is extracted, nor count them\n"
    "                       at the end\n"
    "\n"
    "Without -f or --skip-existing, fmthost asks before replacing a file when it runs\n"
    "on a terminal (yes, no, all, cancel) and keeps the file otherwise.\n"
    "\n"
    "PATTERNs choose items by name with shell wildcards: '*' (which also matches '/'),\n"
    "'?' and [...]. A pattern that matches a directory chooses everything in it.\n"
    "Without patterns every item is extracted.\n"
    "\n"
    "An item whose name is unsafe (a '..' component, a drive prefix) is skipped, and so\n"
    "is one that would overwrite the archive being read; both are reported as errors.\n"
    "\n"
    "Exit status: 0 no errors; 1 not a recognised archive; 2 errors were reported\n"
    "(also when a pattern matched nothing); 4 not a regular file; 130 interrupted or\n"
    "cancelled.\n"
    "\n"
    "--plugin PATH names the plug-in to load (see fmthost --help).\n";

}  // namespace

// The text is copied into a new string, so the caller owns what it gets.
std::string HelpText(Command command) {
  switch (command) {
    case Command::kList:
      return kList;
    case Command::kTest:
      return kTest;
    case Command::kExtract:
      return kExtract;
    case Command::kNone:
      // Leaves the switch for the general text, as a value outside the enumeration would. Having
      // no default label lets compilers that check enumeration switches warn about a new command
      // without a case.
      break;
  }
  return kGeneral;
}

std::string VersionText() {
  // Starting from a std::string makes + join text, which it cannot do for two character pointers.
  return std::string("fmthost ") + kVersion + "\n";
}

}  // namespace fmthost
