// A TarReader over a MemoryTarStream, with the fake host, for the reader's test suites:
// Next() lists one entry and takes down everything the reader tells about it.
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
  int32_t result = 0;
  std::string name;
  uint64_t size = 0;
  uint32_t attributes = 0;
  uint64_t time = 0;
  uint64_t packed_size = 0;
  std::string link_target;
  char type_flag = 0;
  uint64_t next_header = 0;
};

class TarReaderTest : public ::testing::Test {
 protected:
  TarReaderTest() { host_.CopyServices(fake_.Table()); }

  void Load(const std::vector<uint8_t>& bytes) {
    stream_ = MemoryTarStream(bytes);
    reader_.BeginWalk();
  }

  Listed Next() {
    item_.fill(0);
    Listed listed;
    listed.result = reader_.ReadTarEntry(Item());
    listed.name = Item().Name();
    listed.size = Item().UnpackedSize();
    listed.attributes = Item().Attributes();
    listed.time = Item().Time();
    listed.packed_size = Item().PackedSize();
    listed.link_target = reader_.LinkTarget();
    listed.type_flag = static_cast<char>(reader_.TypeFlag());
    listed.next_header = reader_.NextHeaderPosition();
    return listed;
  }

  // Every entry until the first result other than 1, which is left in *end.
  std::vector<Listed> ListAll(int32_t* end) {
    std::vector<Listed> entries;
    for (Listed listed = Next();; listed = Next()) {
      if (listed.result != host::kListItem) {
        *end = listed.result;
        return entries;
      }
      entries.push_back(listed);
    }
  }

  std::vector<std::string> Names(const std::vector<uint8_t>& bytes, int32_t* end) {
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
