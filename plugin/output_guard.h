// OutputGuard: the one way an extraction opens a file to write. Whatever the archive
// stores, no output may replace the archive being read (the same file, found by identity
// rather than by spelling: another name for it or a hard link counts too), an existing
// file or symbolic link at the path is replaced rather than written through, and nothing is
// written by way of a symbolic link (or junction) standing in the destination on the way
// to it: one planted there beforehand would redirect the write outside. Directories above
// the destination (the current directory) are not examined.
#pragma once

#include "gzip/archive_reader.h"
#include "platform/platform.h"

namespace gzfmt::plugin {

class OutputGuard {
 public:
  explicit OutputGuard(const gzip::ArchiveReader& reader) : reader_(reader) {}
  OutputGuard(const OutputGuard&) = delete;
  OutputGuard& operator=(const OutputGuard&) = delete;

  // Whether path names the open archive itself.
  bool NamesTheArchive(const char* path) const;
  // Which file the open archive is, for outputs that are found by identity (a directory
  // copy's files); false when none is open or it cannot be had.
  bool ArchiveIdentity(platform::FileIdentity* identity) const {
    return reader_.Identity(identity);
  }
  // Whether the directories leading to path (relative to the destination) pass through
  // a symbolic link; the last component is not one of them.
  static bool LeadsThroughLink(const char* path);
  // Whether the output at path (relative to the destination) would be reached through a
  // symbolic link (or junction): one among the directories that lead to it, or, for a
  // directory that is to be made, the path itself. A file's own name may be a link, which
  // the output replaces. Asked before the host creates the leading directories, which it
  // would otherwise make wherever such a link leads.
  static bool ReachesThroughLink(const char* path, bool makes_directory);

  // Opens path for writing, on a file made anew: a file or link already there is removed
  // only once the checks passed, and never opened in place, where it could be a hard link
  // to a file outside. False, with nothing opened or written, when path names the archive,
  // leads through a link, holds what cannot be replaced (a directory, a device, a FIFO) or
  // cannot be created; callers report all of these alike, as an output that cannot be
  // created.
  bool Open(const char* path, platform::OutputFile& output) const;

 private:
  const gzip::ArchiveReader& reader_;
};

}  // namespace gzfmt::plugin
