// A TarReader over a MemoryTarStream, with the fake host, for the reader's test suites:
// Next() lists one entry and takes down everything the reader tells about it.
// ListWithReader does the same for a whole tar in one call, for suites that compare the
// reader's listing with another.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/codes.h"
#include "host/host.h"
#include "host/records.h"
#include "platform/platform.h"
#include "tar/tar_reader.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_tar_stream.h"
#include "tests/support/tar_builder.h"

namespace gzfmt::testing {

// The FILETIME of a moment given in seconds since 1970 (UTC).
inline uint64_t FileTimeOf(uint64_t unix_seconds) {
  return platform::kUnixEpochAsFileTime + unix_seconds * platform::kTicksPerSecond;
}

// What one list call gave.
struct Listed {
  tar::EntryResult result = tar::EntryResult::kEnd;
  std::string name;
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint64_t time = 0;
  uint64_t packed_size = 0;
  bool directory = false;
  std::string link_target;
  char type_flag = 0;
  uint64_t data_length = 0;
  uint64_t next_header = 0;
};

// What the reader told of the entry it just listed into item, with the result of that call.
inline Listed TakeListed(tar::EntryResult result, host::ListItemRef item,
                         const tar::TarReader& reader) {
  Listed listed;
  listed.result = result;
  listed.name = item.Name();
  listed.size = item.UnpackedSize();
  listed.attributes = item.Attributes();
  listed.time = item.Time();
  listed.packed_size = item.PackedSize();
  listed.directory = item.IsDirectory();
  listed.link_target = reader.LinkTarget();
  listed.type_flag = static_cast<char>(reader.TypeFlag());
  listed.data_length = reader.DataLength();
  listed.next_header = reader.NextHeaderPosition();
  return listed;
}

// Every entry of a tar held in memory, as a reader of its own lists them, until the first
// result other than 1, which is left in *end.
inline std::vector<Listed> ListWithReader(const std::vector<uint8_t>& tar, tar::EntryResult* end) {
  FakeHost fake;
  host::Host host;
  host.CopyServices(fake.Table());
  MemoryTarStream stream(tar);
  tar::TarReader reader(host, stream);
  reader.BeginWalk();
  std::vector<Listed> entries;
  std::array<uint8_t, host::ListItemRef::kRecordSize> item{};
  for (;;) {
    item.fill(0);
    const tar::EntryResult result = reader.ReadTarEntry(host::ListItemRef(item.data()));
    if (result != tar::EntryResult::kEntry) {
      *end = result;
      return entries;
    }
    entries.push_back(TakeListed(result, host::ListItemRef(item.data()), reader));
  }
}

class TarReaderTest : public ::testing::Test {
 protected:
  TarReaderTest() { host_.CopyServices(fake_.Table()); }

  void Load(const std::vector<uint8_t>& bytes) {
    stream_ = MemoryTarStream(bytes);
    reader_.BeginWalk();
  }

  Listed Next() {
    item_.fill(0);
    const tar::EntryResult result = reader_.ReadTarEntry(Item());
    return TakeListed(result, Item(), reader_);
  }

  // Every entry until the first result other than 1, which is left in *end.
  std::vector<Listed> ListAll(tar::EntryResult* end) {
    std::vector<Listed> entries;
    for (Listed listed = Next();; listed = Next()) {
      if (listed.result != tar::EntryResult::kEntry) {
        *end = listed.result;
        return entries;
      }
      entries.push_back(listed);
    }
  }

  std::vector<std::string> Names(const std::vector<uint8_t>& bytes, tar::EntryResult* end) {
    Load(bytes);
    std::vector<std::string> names;
    for (const Listed& listed : ListAll(end))
      names.push_back(listed.name);
    return names;
  }

  host::ListItemRef Item() { return host::ListItemRef(item_.data()); }

  FakeHost fake_;
  host::Host host_;
  MemoryTarStream stream_;
  tar::TarReader reader_{host_, stream_};
  std::array<uint8_t, host::ListItemRef::kRecordSize> item_{};
};

// A long-name entry as GNU tar writes it: the old magic, type 'L', the name as data.
inline TarHeaderBuilder LongNameHeader(size_t size) {
  return TarHeaderBuilder()
      .Name("././@LongLink")
      .Magic(std::string("ustar  \0", 8))
      .Type('L')
      .Size(size);
}

}  // namespace gzfmt::testing
