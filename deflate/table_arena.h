// TableArena: where the decoder's tables come from. A block's tables (the code-length
// table, then the literal/length and distance tables) are built when the block starts
// and all released by its end, so one fixed area owned by the decoder serves them
// without a heap call: blocks are cut from it in turn, and it is reused from its start
// once every block cut from it has been released. Tables that do not fit in what is left
// come from the heap.
//
// Under AddressSanitizer the area outside the blocks handed out is poisoned and every
// block is followed by a poisoned guard entry, so that a read past a table is caught as
// it would be on the heap.
#pragma once

#include <cstddef>

#include "deflate/decode_table.h"

namespace gzfmt::deflate {

class TableArena final : public TableAllocator {
 public:
  TableArena();
  ~TableArena();
  TableArena(const TableArena&) = delete;
  TableArena& operator=(const TableArena&) = delete;

  DecodeEntry* Allocate(size_t entries) override;
  void Release(DecodeEntry* block) override;

  // Room for a block's literal/length table (2^11 entries and its sub-tables) and its
  // distance table (2^8 and its own) as the corpora's blocks have them, with room to
  // spare; the code-length table is released before they are built. A larger set of
  // sub-tables comes from the heap.
  static constexpr size_t kAreaEntries = 4096;

 private:
  bool InArea(const DecodeEntry* block) const;

  DecodeEntry area_[kAreaEntries];
  size_t used_ = 0;         // entries cut from the area since it was last reset
  size_t live_blocks_ = 0;  // blocks cut from the area and not yet released
};

}  // namespace gzfmt::deflate
