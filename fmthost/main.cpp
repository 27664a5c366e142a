// fmthost: the reference host of the gzfmt plug-in, a command-line archive manager.
#include <cstdio>
#include <span>
#include <string>

#include "fmthost/cancel.h"
#include "fmthost/commands.h"
#include "fmthost/file_system.h"
#include "fmthost/options.h"
#include "fmthost/plugin_loader.h"
#include "fmthost/usage.h"

int main(int argc, char** argv) {
  using namespace fmthost;
  // Line by line, so that a second Ctrl-C, which ends the process without flushing stdio
  // (cancel.h), loses no complete line of a listing or of the item names.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const std::span<const char* const> arguments(argv + 1,
                                               static_cast<size_t>(argc > 0 ? argc - 1 : 0));
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  if (!parsed.ok) {
    std::fprintf(stderr, "fmthost: %s\nTry 'fmthost --help'.\n", parsed.error.c_str());
    return kExitUsage;
  }
  const CommandLine& line = parsed.line;
  if (line.show_help) {
    std::fputs(HelpText(line.command).c_str(), stdout);
    return kExitSuccess;
  }
  if (line.show_version) {
    std::fputs(VersionText().c_str(), stdout);
    return kExitSuccess;
  }

  Plugin plugin;
  std::string error;
  if (!LoadPlugin(line.plugin_path, ExecutableDirectory(argc > 0 ? argv[0] : nullptr), &plugin,
                  &error)) {
    std::fprintf(stderr, "fmthost: %s\n", error.c_str());
    return kExitUsage;
  }
  InstallInterruptHandler();
  return line.command == Command::kList ? RunList(line, plugin) : RunTestOrExtract(line, plugin);
}
