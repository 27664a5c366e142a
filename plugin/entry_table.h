// EntryTable: what a listing learnt about each entry of a compressed tar, kept so that
// a later listing or extraction of the same archive need not read the tar headers
// again: the listed fields, where the entry's data starts in the decoded stream, and
// what the extraction reads besides (type, mode, link target, sparse map).
//
// Entries are packed one after the other into one growing block: a fixed part read at
// byte offsets, then the name, the link target (both zero-terminated) and the sparse
// pairs. The table refuses to grow past its limit, so a huge archive costs no more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "host/records.h"
#include "platform/heap_block.h"
#include "tar/sparse_map.h"
#include "tar/tar_reader.h"

namespace gzfmt::plugin {

// One entry as the table gives it back; the texts point into the table.
struct TableEntry {
  const char* name = "";
  const char* link_target = "";
  uint64_t unpacked_size = 0;
  uint64_t packed_size = 0;
  uint64_t data_offset = 0;  // decoded offset of the entry's data (behind a pax 1.0 map)
  uint64_t data_length = 0;
  int64_t seconds = 0;
  uint32_t attributes = 0;
  uint32_t mode = 0;
  uint32_t segment_count = 0;
  const uint8_t* segments = nullptr;  // segment_count offset and length pairs, u64 each
  uint8_t type_flag = 0;
  bool name_fits = true;
  bool link_target_fits = true;
  bool sparse = false;
};

class EntryTable {
 public:
  EntryTable() = default;
  EntryTable(const EntryTable&) = delete;
  EntryTable& operator=(const EntryTable&) = delete;

  void Clear();
  // Appends the entry the tar reader listed last into item, with its data at
  // data_offset. False when it would take the table past limit or no memory was found.
  bool Append(host::ListItemRef item, const tar::TarReader& reader, uint64_t data_offset,
              size_t limit);
  size_t Bytes() const { return used_; }
  size_t Count() const { return count_; }

  // Walks the entries in order: Begin, then Next until it returns false.
  size_t Begin() const { return 0; }
  bool Next(size_t* cursor, TableEntry* entry) const;

  // Writes the fields a listing writes into item (the time through the host, as the
  // listing did).
  static void Describe(const TableEntry& entry, const tar::TarReader& reader,
                       host::ListItemRef item);
  // Fills map with the entry's sparse pairs; false when no memory was found.
  static bool FillSparseMap(const TableEntry& entry, tar::SparseMap* map);

 private:
  bool Reserve(size_t more, size_t limit);

  platform::HeapBlock<uint8_t> bytes_;
  size_t used_ = 0;
  size_t capacity_ = 0;
  size_t count_ = 0;
};

}  // namespace gzfmt::plugin
