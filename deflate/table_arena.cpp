/*
 * Serves decode tables from one fixed area by moving an offset forward, and turns to the heap when
 * a request does not fit. Release tells the two kinds apart by address, and space in the area
 * comes back only when its last live block is released.
 */
#include "deflate/table_arena.h"

#include <functional>

#if defined(__SANITIZE_ADDRESS__)
#define GZFMT_TABLE_ARENA_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GZFMT_TABLE_ARENA_POISON 1
#endif
#endif

#if defined(GZFMT_TABLE_ARENA_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace gzfmt::deflate {
namespace {

#if defined(GZFMT_TABLE_ARENA_POISON)
// One entry behind each block stays poisoned, so a read just past a table is reported.
constexpr size_t kGuardEntries = 1;
void Poison(const DecodeEntry* from, size_t entries) {
  ASAN_POISON_MEMORY_REGION(from, entries * sizeof(DecodeEntry));
}
void Unpoison(const DecodeEntry* from, size_t entries) {
  ASAN_UNPOISON_MEMORY_REGION(from, entries * sizeof(DecodeEntry));
}
#else
constexpr size_t kGuardEntries = 0;
void Poison(const DecodeEntry*, size_t) {}
void Unpoison(const DecodeEntry*, size_t) {}
#endif

}  // namespace

TableArena::TableArena() {
  Poison(area_, kAreaEntries);
}

TableArena::~TableArena() {
  // The marks would otherwise outlive the object and trip whatever uses this memory next.
  Unpoison(area_, kAreaEntries);
}

DecodeEntry* TableArena::Allocate(size_t entries) {
  // used_ never exceeds kAreaEntries, so the subtraction cannot wrap.
  if (entries + kGuardEntries > kAreaEntries - used_)
    return HeapTableAllocator().Allocate(entries);
  DecodeEntry* const block = area_ + used_;
  Unpoison(block, entries);
  used_ += entries + kGuardEntries;
  ++live_blocks_;
  return block;
}

void TableArena::Release(DecodeEntry* block) {
  if (!InArea(block)) {
    HeapTableAllocator().Release(block);
    return;
  }
  // Blocks of 100 and 50 entries without guards put used_ at 150; releasing one leaves it there,
  // releasing both resets it to 0.
  if (--live_blocks_ == 0) {
    Poison(area_, used_);
    used_ = 0;
  }
}

// std::less orders any two pointers, also those into different objects (the heap's).
bool TableArena::InArea(const DecodeEntry* block) const {
  const std::less<const DecodeEntry*> before;
  return !before(block, area_) && before(block, area_ + kAreaEntries);
}

}  // namespace gzfmt::deflate
