// Fuzz target for the tar reader alone, over an in-memory stream with the decoded
// stream's skip rules (tests/support/memory_tar_stream.h). The first byte's low bit says
// whether the next two bytes give a position where the stream fails (in units of 16
// bytes); the rest is the tar data.
//
// Whatever the bytes: no crash, hang or sanitizer report; the walk ends within one entry
// per 512-byte block (and a few more); every name and link target stays under 1024 bytes,
// and one said not to fit holds the full 1023 (a name one less when the cut left a final
// '/'); a link lists size 0 and has no data, any other entry but a sparse one has as
// much as its size, and a sparse one's map places its data inside its real size; the
// next-header position only grows, by whole blocks; and
// once the walk has ended, further reads give the same result without touching the
// stream.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/codes.h"
#include "host/host.h"
#include "host/records.h"
#include "tar/format.h"
#include "tar/tar_reader.h"
#include "tests/support/fake_host.h"
#include "tests/support/memory_tar_stream.h"

namespace {

constexpr const char* kTarget = "tar_reader_fuzzer";

void Check(bool condition, const char* what) {
  if (!condition)
    gzfmt::fuzz::Fail(kTarget, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3)
    return 0;
  const bool fails = (data[0] & 1) != 0;
  const uint64_t fail_at = (uint64_t{data[1]} | uint64_t{data[2]} << 8) * 16;
  gzfmt::testing::MemoryTarStream stream(std::vector<uint8_t>(data + 3, data + size));
  if (fails)
    stream.fail_at = fail_at;

  gzfmt::testing::FakeHost fake;
  gzfmt::host::Host host;
  host.CopyServices(fake.Table());
  gzfmt::tar::TarReader reader(host, stream);
  reader.BeginWalk();

  const uint64_t bound = (size - 3) / gzfmt::tar::kBlockSize + 2;
  uint64_t entries = 0;
  uint64_t next_header = reader.NextHeaderPosition();
  gzfmt::tar::EntryResult result = gzfmt::tar::EntryResult::kEntry;
  uint8_t item[gzfmt::host::ListItemRef::kRecordSize];
  for (; entries <= bound; ++entries) {
    std::memset(item, 0xA5, sizeof(item));
    result = reader.ReadTarEntry(gzfmt::host::ListItemRef(item));
    if (result != gzfmt::tar::EntryResult::kEntry)
      break;
    Check(std::memchr(item, 0, gzfmt::host::kPathCapacity) != nullptr,
          "a name of 1024 bytes or more");
    Check(std::strlen(reader.LinkTarget()) < gzfmt::host::kPathCapacity,
          "a link target of 1024 bytes or more");
    const gzfmt::host::ListItemRef listed(item);
    Check(reader.NameFits() || std::strlen(listed.Name()) + 2 >= gzfmt::host::kPathCapacity,
          "a name that did not fit lists short of the room");
    Check(reader.LinkTargetFits() ||
              std::strlen(reader.LinkTarget()) + 1 == gzfmt::host::kPathCapacity,
          "a link target that did not fit is short of the room");
    const bool link = reader.TypeFlag() == gzfmt::tar::kTypeHardLink ||
                      reader.TypeFlag() == gzfmt::tar::kTypeSymbolicLink;
    Check(!link || (reader.DataLength() == 0 && listed.UnpackedSize() == 0),
          "a link lists a size or has data");
    // A sparse entry lists its real size over the data it stores, which its map places.
    const gzfmt::tar::SparseMap* sparse = reader.Sparse();
    Check(link || sparse != nullptr || reader.DataLength() == listed.UnpackedSize(),
          "the data length is not the size");
    Check(sparse == nullptr || sparse->Check(listed.UnpackedSize(), reader.DataLength()),
          "a sparse map that does not fit its entry");
    const uint64_t next = reader.NextHeaderPosition();
    Check(next > next_header, "the next-header position did not grow");
    Check(next % gzfmt::tar::kBlockSize == 0, "the next header is not on a block boundary");
    next_header = next;
  }
  Check(result != gzfmt::tar::EntryResult::kEntry, "the walk did not end");
  Check(result == gzfmt::tar::EntryResult::kEnd || result == gzfmt::tar::EntryResult::kBadHeader ||
            result == gzfmt::tar::EntryResult::kReadError,
        "a result the reader does not name");
  const int reads = stream.reads;
  Check(reader.ReadTarEntry(gzfmt::host::ListItemRef(item)) == result,
        "an ended walk gave another result");
  Check(stream.reads == reads, "an ended walk read the stream again");
  reader.EndWalk();
  return 0;
}
