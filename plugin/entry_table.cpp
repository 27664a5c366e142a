/*
 * Packs the entries of a listing into one growing byte block and reads them back by a byte cursor.
 * Append works out a record's size, has Reserve make room and then writes the fixed part, the
 * texts and the pairs. Next decodes the record at the cursor and steps on by the size stored in
 * it. The pointers Next hands out lead into the block, so they hold only until an Append grows it
 * or Clear drops it.
 */
#include "plugin/entry_table.h"

#include <algorithm>
#include <cstring>

namespace gzfmt::plugin {
namespace {

using host::LoadU32;
using host::LoadU64;
using host::StoreU32;
using host::StoreU64;

// The fixed part of an entry; the name, the link target and the pairs follow it.
constexpr size_t kRecordSizeOffset = 0;  // u32: the whole record, texts and pairs included
// The u64 fields start at 4 and records follow one another without padding, so fields go through
// the Load and Store helpers by offset, not through a struct laid over the bytes.
constexpr size_t kUnpackedOffset = 4;
constexpr size_t kPackedOffset = 12;
constexpr size_t kDataOffsetOffset = 20;
constexpr size_t kDataLengthOffset = 28;
constexpr size_t kSecondsOffset = 36;
constexpr size_t kAttributesOffset = 44;
constexpr size_t kModeOffset = 48;
constexpr size_t kSegmentCountOffset = 52;
constexpr size_t kNameLengthOffset = 56;  // u32, without its zero
constexpr size_t kTypeFlagOffset = 60;
constexpr size_t kFlagsOffset = 61;
constexpr size_t kFixedSize = 64;

constexpr uint8_t kNameFits = 1;
constexpr uint8_t kLinkTargetFits = 2;
constexpr uint8_t kSparse = 4;

constexpr size_t kPairSize = 16;

}  // namespace

// The sizes must fall together with the block: a capacity left behind would let Reserve approve
// writes into memory that is gone.
void EntryTable::Clear() {
  bytes_.reset();
  used_ = 0;
  capacity_ = 0;
  count_ = 0;
}

bool EntryTable::Reserve(size_t more, size_t limit) {
  // Subtracting keeps the sum from wrapping. With limit 1000 and used_ 900, a record of 101 fails
  // because 900 > 899.
  if (more > limit || used_ > limit - more)
    return false;
  if (used_ + more <= capacity_)
    return true;
  // Grows by half plus 4096, so that most appends need no new block: a first small record gives
  // 4096 bytes, the next growth 10240. The check above ensures that the cap at limit still leaves
  // room for the record.
  const size_t wanted = std::min(limit, std::max(used_ + more, capacity_ + capacity_ / 2 + 4096));
  if (!bytes_.Resize(wanted))
    return false;
  capacity_ = wanted;
  return true;
}

bool EntryTable::Append(host::ListItemRef item, const tar::TarReader& reader, uint64_t data_offset,
                        size_t limit) {
  const char* name = item.Name();
  const char* link = reader.LinkTarget();
  const size_t name_length = std::strlen(name);
  const size_t link_length = std::strlen(link);
  const tar::SparseMap* sparse = reader.Sparse();
  const size_t pairs = sparse != nullptr ? sparse->Segments().size() : 0;
  // A 7-byte name, an empty link target and two pairs take 64 + 8 + 1 + 32 = 105 bytes.
  const size_t size = kFixedSize + name_length + 1 + link_length + 1 + pairs * kPairSize;
  // The size is stored as a u32, so a larger record is refused here, before used_ or count_
  // changes.
  if (size > UINT32_MAX || !Reserve(size, limit))
    return false;

  // Taken only after Reserve, which may have moved the block.
  uint8_t* record = bytes_.get() + used_;
  std::memset(record, 0, kFixedSize);
  StoreU32(record, kRecordSizeOffset, static_cast<uint32_t>(size));
  StoreU64(record, kUnpackedOffset, item.UnpackedSize());
  StoreU64(record, kPackedOffset, item.PackedSize());
  StoreU64(record, kDataOffsetOffset, data_offset);
  StoreU64(record, kDataLengthOffset, reader.DataLength());
  StoreU64(record, kSecondsOffset, static_cast<uint64_t>(reader.EntrySeconds()));
  StoreU32(record, kAttributesOffset, item.Attributes());
  StoreU32(record, kModeOffset, reader.Mode());
  StoreU32(record, kSegmentCountOffset, static_cast<uint32_t>(pairs));
  StoreU32(record, kNameLengthOffset, static_cast<uint32_t>(name_length));
  record[kTypeFlagOffset] = reader.TypeFlag();
  // Sparse has its own bit because a sparse map without segments also stores a pair count of 0.
  record[kFlagsOffset] = static_cast<uint8_t>((reader.NameFits() ? kNameFits : 0) |
                                              (reader.LinkTargetFits() ? kLinkTargetFits : 0) |
                                              (sparse != nullptr ? kSparse : 0));
  uint8_t* at = record + kFixedSize;
  std::memcpy(at, name, name_length + 1);
  at += name_length + 1;
  std::memcpy(at, link, link_length + 1);
  at += link_length + 1;
  for (size_t i = 0; i < pairs; ++i) {
    StoreU64(at, 0, sparse->Segments()[i].offset);
    StoreU64(at, 8, sparse->Segments()[i].length);
    at += kPairSize;
  }
  // Moved last, since Next treats everything below used_ as whole records.
  used_ += size;
  ++count_;
  return true;
}

bool EntryTable::Next(size_t* cursor, TableEntry* entry) const {
  if (*cursor >= used_)
    return false;
  const uint8_t* record = bytes_.get() + *cursor;
  entry->unpacked_size = LoadU64(record, kUnpackedOffset);
  entry->packed_size = LoadU64(record, kPackedOffset);
  entry->data_offset = LoadU64(record, kDataOffsetOffset);
  entry->data_length = LoadU64(record, kDataLengthOffset);
  entry->seconds = static_cast<int64_t>(LoadU64(record, kSecondsOffset));
  entry->attributes = LoadU32(record, kAttributesOffset);
  entry->mode = LoadU32(record, kModeOffset);
  entry->segment_count = LoadU32(record, kSegmentCountOffset);
  entry->type_flag = record[kTypeFlagOffset];
  const uint8_t flags = record[kFlagsOffset];
  entry->name_fits = (flags & kNameFits) != 0;
  entry->link_target_fits = (flags & kLinkTargetFits) != 0;
  entry->sparse = (flags & kSparse) != 0;
  entry->name = reinterpret_cast<const char*>(record + kFixedSize);
  // The stored name length leads straight to the link target; the target's own length is not
  // stored, so its zero has to be found to reach the pairs.
  entry->link_target = entry->name + LoadU32(record, kNameLengthOffset) + 1;
  entry->segments =
      reinterpret_cast<const uint8_t*>(entry->link_target) + std::strlen(entry->link_target) + 1;
  *cursor += LoadU32(record, kRecordSizeOffset);
  return true;
}

void EntryTable::Describe(const TableEntry& entry, const tar::TarReader& reader,
                          host::ListItemRef item) {
  item.SetName(entry.name);
  item.SetAttributes(entry.attributes);
  item.SetUnpackedSize(entry.unpacked_size);
  item.SetPackedSize(entry.packed_size);
  reader.SetEntryTime(item, entry.seconds);
}

// Pair 2 has its offset at byte 32 and its length at byte 40. After a false return the map holds
// just the pairs appended so far.
bool EntryTable::FillSparseMap(const TableEntry& entry, tar::SparseMap* map) {
  map->Clear();
  for (uint32_t i = 0; i < entry.segment_count; ++i) {
    if (!map->Append(LoadU64(entry.segments, i * kPairSize),
                     LoadU64(entry.segments, i * kPairSize + 8))) {
      return false;
    }
  }
  return true;
}

}  // namespace gzfmt::plugin
