// The tar reader's part for sparse entries: the old GNU map that an 'S' header and its
// extension blocks hold, the pax 1.0 map at the start of an entry's data, and the
// decision, from the header or its pax records, that an entry is sparse. The pax 0.x
// records are read with the other pax records (pax_records.cpp), into the same map.
#include <array>

#include "tar/format.h"
#include "tar/sparse_map.h"
#include "tar/tar_header.h"
#include "tar/tar_reader.h"

namespace gzfmt::tar {

EntryResult TarReader::ReadBlockOfEntry(std::span<uint8_t, kBlockSize> block) {
  bool error = false;
  const uint32_t delivered = stream_.ReadStream(block.data(), kBlockSize, &error);
  if (error)
    return EntryResult::kReadError;
  // The stream ended inside the entry: like an archive that ends inside an entry's data,
  // that is its end, with nothing more to list.
  return delivered < kBlockSize ? EntryResult::kEnd : EntryResult::kEntry;
}

EntryResult TarReader::ReadSparseExtensions(const HeaderBlock& header, uint64_t* blocks) {
  *blocks = 0;
  bool more = header.Byte(kSparseExtendedField.offset) != 0;
  // The header's own map, whatever an 'x' header in front of it said.
  sparse_map_.Clear();
  SparseMapRead map =
      ReadOldGnuPairs(header.Bytes(kSparseHeaderPairsOffset, kSparseHeaderPairs * kSparsePairSize),
                      kSparseHeaderPairs, more, &sparse_map_);
  std::array<uint8_t, kBlockSize> block{};
  // Each block costs a block of input, so the chain ends with the stream at the latest.
  // The blocks belong to the header even where an unused pair ended the map early.
  while (more) {
    const EntryResult read = ReadBlockOfEntry(block);
    if (read != EntryResult::kEntry)
      return read;
    ++*blocks;
    more = block[kSparseExtensionFlagOffset] != 0;
    if (map == SparseMapRead::kMore)
      map = ReadOldGnuPairs(block, kSparseExtensionPairs, more, &sparse_map_);
  }
  return map == SparseMapRead::kMalformed ? EntryResult::kBadHeader : EntryResult::kEntry;
}

EntryResult TarReader::ReadSparseDataMap(uint64_t data_size, uint64_t* map_bytes) {
  SparseDataMapReader reader(&sparse_map_);
  std::array<uint8_t, kBlockSize> block{};
  for (;;) {
    // The map is part of the data, in whole blocks: one that runs past it is no map.
    if (data_size - reader.MapBytes() < kBlockSize)
      return EntryResult::kBadHeader;
    const EntryResult got = ReadBlockOfEntry(block);
    if (got != EntryResult::kEntry)
      return got;
    const SparseMapRead read = reader.ReadBlock(block);
    if (read == SparseMapRead::kMalformed)
      return EntryResult::kBadHeader;
    if (read == SparseMapRead::kDone) {
      *map_bytes = reader.MapBytes();
      return EntryResult::kEntry;
    }
  }
}

EntryResult TarReader::DescribeSparse(const HeaderBlock& header, const PaxSparse* pax_records,
                                      uint64_t* data_length, uint64_t* listed) {
  uint64_t real_size = 0;
  if (type_flag_ == kTypeGnuSparse) {
    // The map came with the extension blocks.
    if (!header.SizeIn(kSparseRealSizeField, &real_size))
      return EntryResult::kBadHeader;
  } else if (pax_records != nullptr && pax_records->Any()) {
    const PaxSparse& pax = *pax_records;
    if (pax.real_size.state != PaxState::kSet)
      return EntryResult::kBadHeader;
    real_size = static_cast<uint64_t>(pax.real_size.value);
    if (pax.major.state == PaxState::kAbsent && pax.minor.state == PaxState::kAbsent) {
      // 0.0 or 0.1: the records held the map.
      if (!pax.has_map || pax.map_malformed)
        return EntryResult::kBadHeader;
    } else {
      // 1.0 is the only later version: its map opens the data.
      if (pax.major.state != PaxState::kSet || pax.major.value != 1 ||
          pax.minor.state != PaxState::kSet || pax.minor.value != 0 || pax.has_map) {
        return EntryResult::kBadHeader;
      }
      uint64_t map_bytes = 0;
      const EntryResult read = ReadSparseDataMap(*data_length, &map_bytes);
      if (read != EntryResult::kEntry)
        return read;
      *data_length -= map_bytes;
    }
  } else {
    return EntryResult::kEntry;
  }
  if (!sparse_map_.Check(real_size, *data_length))
    return EntryResult::kBadHeader;
  sparse_ = true;
  *listed = real_size;
  return EntryResult::kEntry;
}

}  // namespace gzfmt::tar
