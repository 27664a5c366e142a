// The command line of fmthost: a command, its archive, options and patterns.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "fmthost/overwrite.h"

namespace fmthost {

enum class Command { kNone, kList, kTest, kExtract };

struct CommandLine {
  Command command = Command::kNone;
  bool show_help = false;             // --help: of the command, or in general without one
  bool show_version = false;          // --version
  std::string plugin_path;            // --plugin PATH; empty: look beside the executable
  std::string archive;                // the first archive; test and extract take one
  std::vector<std::string> archives;  // every archive: list takes one or more
  std::string directory;              // -C DIR: extract into DIR
  bool keep_paths = true;             // cleared by --flat
  bool quiet = false;                 // -q
  OverwriteMode overwrite = OverwriteMode::kAsk;
  std::vector<std::string> patterns;
};

struct ParsedCommandLine {
  bool ok = false;
  CommandLine line;
  std::string error;  // why the command line was refused
};

// Parses the arguments after the program name. Options may come before or after the
// archive and the patterns; "--" ends them.
ParsedCommandLine ParseCommandLine(std::span<const char* const> arguments);

// "list", "test", "extract".
const char* CommandName(Command command);

}  // namespace fmthost
