#include "tests/support/raw_tar_walk.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace gzfmt::testing {
namespace {

// A text field: its bytes up to the first zero, at most width of them.
std::string Field(const uint8_t* header, size_t offset, size_t width) {
  std::string text(reinterpret_cast<const char*>(header) + offset, width);
  return text.substr(0, text.find('\0'));
}

uint64_t Number(const uint8_t* header, size_t offset, size_t width) {
  const std::string text = Field(header, offset, width);
  return std::strtoull(text.c_str(), nullptr, 8);
}

}  // namespace

std::vector<RawTarEntry> RawTarWalk(const std::vector<uint8_t>& tar) {
  std::vector<RawTarEntry> entries;
  std::optional<std::string> long_name;
  for (size_t at = 0; at + 512 <= tar.size();) {
    const uint8_t* header = tar.data() + at;
    const bool posix = std::string_view(reinterpret_cast<const char*>(header) + 257, 6) ==
                       std::string_view("ustar\0", 6);
    std::string name = Field(header, 0, 100);
    const std::string prefix = Field(header, 345, 155);
    if (posix && !prefix.empty()) {
      const bool ends_in_separator = prefix.back() == '/' || prefix.back() == '\\';
      name = prefix + (ends_in_separator ? "" : "\\") + name;
    }
    if (name.empty())
      break;

    RawTarEntry entry;
    entry.type_flag = static_cast<char>(header[156]);
    entry.size = Number(header, 124, 12);
    entry.mtime = Number(header, 136, 12);
    const bool link = entry.type_flag == '1' || entry.type_flag == '2';
    const uint64_t data = link ? 0 : (entry.size + 511) / 512 * 512;
    const size_t data_at = at + 512;
    // Data running past the end ends the walk after this entry.
    at = data > tar.size() - data_at ? tar.size() : data_at + static_cast<size_t>(data);

    if (name == "././@LongLink") {
      if (!long_name) {
        const size_t length =
            static_cast<size_t>(std::min<uint64_t>({entry.size, 1023, tar.size() - data_at}));
        std::string text(reinterpret_cast<const char*>(tar.data()) + data_at, length);
        long_name = text.substr(0, text.find('\0'));
      }
      continue;
    }
    // With a long name in front, only the long name says whether a trailing '/' makes
    // a directory.
    if (long_name) {
      name = *long_name;
      long_name.reset();
    }
    if (name.ends_with('/')) {
      entry.directory = true;
      name.pop_back();
    }
    for (char& c : name) {
      if (c == '/')
        c = '\\';
    }
    entry.name = name;
    entry.directory =
        entry.directory || entry.type_flag == '5' || (Number(header, 100, 8) & 040000) != 0;
    if (link)
      entry.link_target = Field(header, 157, 100);
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace gzfmt::testing
