#include "tests/support/raw_tar_walk.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "tests/support/system_name.h"
#include "tests/support/system_names.h"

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

// Octal, or GNU's base-256: the field as a big-endian two's-complement number once the
// marker bit of a positive one is dropped.
int64_t SignedNumber(const uint8_t* header, size_t offset, size_t width) {
  if ((header[offset] & 0x80) == 0)
    return static_cast<int64_t>(Number(header, offset, width));
  const bool negative = (header[offset] & 0x40) != 0;
  // The low 64 bits of the field's value are the value itself when it fits, as it does
  // in every test.
  uint64_t bits = 0;
  for (size_t i = 0; i < width; ++i) {
    const uint8_t byte = i == 0 && !negative ? header[i + offset] & 0x7F : header[i + offset];
    bits = (bits << 8) | byte;
  }
  return static_cast<int64_t>(bits);
}

// "LEN KEY=VALUE\n" records into a map; an empty value is kept as empty (it deletes).
std::map<std::string, std::string> PaxRecords(const std::string& data) {
  std::map<std::string, std::string> records;
  size_t at = 0;
  while (at < data.size()) {
    const size_t space = data.find(' ', at);
    if (space == std::string::npos)
      break;
    const auto length =
        static_cast<size_t>(std::strtoull(data.substr(at, space - at).c_str(), nullptr, 10));
    if (length == 0 || at + length > data.size())
      break;
    const std::string record = data.substr(space + 1, at + length - space - 2);
    const size_t equals = record.find('=');
    records[record.substr(0, equals)] = record.substr(equals + 1);
    at += length;
  }
  return records;
}

}  // namespace

std::vector<RawTarEntry> RawTarWalk(const std::vector<uint8_t>& tar) {
  std::vector<RawTarEntry> entries;
  std::optional<std::string> long_name;
  std::optional<std::string> long_link;
  std::map<std::string, std::string> global;
  std::map<std::string, std::string> local;
  for (size_t at = 0; at + 512 <= tar.size();) {
    const uint8_t* header = tar.data() + at;
    const bool posix = std::string_view(reinterpret_cast<const char*>(header) + 257, 6) ==
                       std::string_view("ustar\0", 6);
    std::string name = Field(header, 0, 100);
    const std::string prefix = Field(header, 345, 155);
    if (posix && !prefix.empty()) {
      const bool ends_in_separator = IsSystemSeparator(prefix.back());
      name = prefix + (ends_in_separator ? "" : "/") + name;
    }
    if (name.empty())
      break;

    RawTarEntry entry;
    entry.type_flag = static_cast<char>(header[156]);
    entry.size = static_cast<uint64_t>(SignedNumber(header, 124, 12));
    entry.mtime = SignedNumber(header, 136, 12);
    const bool long_entry = name == "././@LongLink";
    const bool pax = !long_entry && (entry.type_flag == 'x' || entry.type_flag == 'g');
    // The pax records in force for this entry: its own over the global ones.
    std::map<std::string, std::string> pax_values = local;
    pax_values.insert(global.begin(), global.end());
    if (!long_entry && !pax && pax_values.count("size") && !pax_values["size"].empty())
      entry.size = std::strtoull(pax_values["size"].c_str(), nullptr, 10);
    const bool link = entry.type_flag == '1' || entry.type_flag == '2';
    const uint64_t data = link ? 0 : (entry.size + 511) / 512 * 512;
    const size_t data_at = at + 512;
    const size_t data_available = tar.size() - data_at;
    // Data running past the end ends the walk after this entry.
    at = data > data_available ? tar.size() : data_at + static_cast<size_t>(data);
    const std::string contents(reinterpret_cast<const char*>(tar.data()) + data_at,
                               static_cast<size_t>(std::min<uint64_t>(entry.size, data_available)));

    if (long_entry) {
      std::optional<std::string>& text = entry.type_flag == 'K' ? long_link : long_name;
      if (!text)
        text = contents.substr(0, std::min<size_t>(contents.find('\0'), 1023));
      continue;
    }
    if (pax) {
      for (const auto& [key, value] : PaxRecords(contents)) {
        if (entry.type_flag == 'x')
          local[key] = value;
        else if (value.empty())
          global.erase(key);
        else
          global[key] = value;
      }
      continue;
    }
    local.clear();
    auto pax_text = [&](const char* key) -> std::optional<std::string> {
      const auto found = pax_values.find(key);
      if (found == pax_values.end() || found->second.empty())
        return std::nullopt;
      return found->second.substr(0, 1023);
    };
    // hdrcharset with any value but UTF-8's marks the pax path and linkpath as bytes,
    // which the system does not convert; other names become the system's.
    const auto charset = pax_text("hdrcharset");
    const bool pax_bytes = charset && *charset != "ISO-IR 10646 2000 UTF-8";
    auto system_name = [](const std::string& stored) { return ListedName(stored); };
    // With a long name in front, only the long name says whether a trailing '/' makes
    // a directory.
    if (const auto path = pax_text("path"))
      name = pax_bytes ? *path : system_name(*path);
    else if (long_name)
      name = system_name(*long_name);
    else
      name = system_name(name);
    long_name.reset();
    if (const auto mtime = pax_text("mtime")) {
      // Whole seconds; a moment before 1970 with a fraction lies in the second before.
      char* fraction = nullptr;
      entry.mtime = std::strtoll(mtime->c_str(), &fraction, 10);
      if (mtime->front() == '-' && *fraction == '.' &&
          std::string(fraction + 1).find_first_not_of('0') != std::string::npos)
        --entry.mtime;
    }
    if (name.ends_with('/')) {
      entry.directory = true;
      name.pop_back();
    }
    entry.name = RecordName(name);
    entry.directory =
        entry.directory || entry.type_flag == '5' || (Number(header, 100, 8) & 040000) != 0;
    if (link) {
      if (const auto target = pax_text("linkpath"))
        entry.link_target = pax_bytes ? *target : system_name(*target);
      else
        entry.link_target = system_name(long_link ? *long_link : Field(header, 157, 100));
    }
    long_link.reset();
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace gzfmt::testing
