// OutputGuard: the one way an extraction opens a file to write. Whatever the archive
// stores, no output may replace the archive being read (the same file, found by identity
// rather than by spelling: another name for it or a hard link counts too), and an
// existing symbolic link at the path is replaced rather than written through.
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

  // Opens path for writing (created or truncated). False, with nothing opened or
  // written, when path names the archive, cannot be opened, or is a character device;
  // callers report all of these alike, as an output that cannot be created.
  bool Open(const char* path, platform::OutputFile& output) const;

 private:
  const gzip::ArchiveReader& reader_;
};

}  // namespace gzfmt::plugin
