// The three commands of fmthost, each run through a loaded plug-in.
#pragma once

#include "fmthost/options.h"
#include "fmthost/plugin_loader.h"

namespace fmthost {

// The exit statuses the help texts promise.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitNotArchive = 1,  // not recognised, or unreadable
  kExitErrors = 2,      // damaged data, or errors were reported
  kExitUsage = 3,       // a bad command line, or no plug-in to load
  // The archive is not a regular file (a directory, a pipe, a device, standard input):
  // the plug-in seeks in its archive, so it reads regular files only.
  kExitNotRegularFile = 4,
  kExitInterrupted = 130,
};

// Of the statuses of several archives, the one the command ends with: the highest-priority
// failure. From the highest: interrupted (the rest was not listed), errors (damaged data
// or a reported error), not an archive or unreadable, not a regular file; success last.
int WorstExitStatus(int a, int b);

// Lists each archive of the command line in turn. With more than one, each listing is
// headed by "NAME:" and set off by an empty line, as ls does for several directories;
// one archive is listed without a heading.
int RunList(const CommandLine& line, const Plugin& plugin);
// test and extract: the same steps, with the test flag set or clear.
int RunTestOrExtract(const CommandLine& line, const Plugin& plugin);

}  // namespace fmthost
