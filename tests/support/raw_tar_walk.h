// RawTarWalk: an independent reading of a tar archive's headers, for checking listings
// against. It is written from the tar layout with plain string handling and shares no
// code with the plug-in's reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gzfmt::testing {

struct RawTarEntry {
  // As listed: the system's separator between components, no trailing '/', in the
  // system's text (ListedName) unless a pax header marks it as bytes; so is link_target.
  std::string name;
  uint64_t size = 0;
  int64_t mtime = 0;  // seconds since 1970-01-01 UTC
  bool directory = false;
  char type_flag = 0;
  std::string link_target;
};

// Every entry up to the first end block. Entries that describe the next one are not
// listed: "././@LongLink" (its data is the next entry's name, or of type 'K' its link
// target; the first of several in a row counts), and pax headers of type 'x' (for the
// next entry) and 'g' (for all later ones), whose path, linkpath, size and mtime win over
// everything else. Sizes and times may be octal or base-256.
std::vector<RawTarEntry> RawTarWalk(const std::vector<uint8_t>& tar);

}  // namespace gzfmt::testing
