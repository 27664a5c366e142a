// SparseMap: where the stored data of a sparse entry lies in the file it stands for.
//
// A sparse entry stores only the parts of a file that hold data; the map lists them as
// (offset, length) pairs in the file, and everything between them (and after the last
// one, up to the file's real size) is a hole that reads as zeros. Tar writers put the map
// in one of three places, and this file reads all three:
//   - old GNU ('S' type): up to four pairs in the header itself, then extension blocks of
//     21 pairs each while the "is extended" byte says more follow; numbers in octal;
//   - pax 0.0 and 0.1: pax records, GNU.sparse.offset/GNU.sparse.numbytes in turn (0.0)
//     or all pairs in one GNU.sparse.map value, "offset,length,offset,length" (0.1);
//   - pax 1.0: at the start of the entry's data, as decimal lines (the pair count, then
//     offset and length of each pair), padded with zeros to a whole block.
// However it was read, a map is checked the same way before it is used (Check).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "tar/format.h"

namespace gzfmt::tar {

struct SparseSegment {
  uint64_t offset = 0;  // where the data lies in the real file
  uint64_t length = 0;  // how many stored bytes go there
};

class SparseMap {
 public:
  // The most pairs a map may hold (16 bytes each). Real sparse files have a few hundred
  // at most; a hostile map past this is refused rather than allowed to take memory.
  static constexpr size_t kSegmentLimit = size_t{1} << 20;

  SparseMap() = default;
  SparseMap(const SparseMap&) = delete;
  SparseMap& operator=(const SparseMap&) = delete;

  // Empties the map and releases its memory.
  void Clear();
  // Adds a pair at the end; false when the map is full or no memory was found (nothing
  // is added). Pairs are checked together, by Check, once the map is whole.
  bool Append(uint64_t offset, uint64_t length);

  // Whether the map describes a file of real_size bytes whose stored data is
  // stored_size bytes: pairs in ascending order, none overlapping the one before it,
  // none reaching past the real size, and their lengths adding up to the stored size.
  // Pairs of length zero are allowed (GNU tar ends the map of a file that ends in a
  // hole with one at the real size).
  bool Check(uint64_t real_size, uint64_t stored_size) const;

  std::span<const SparseSegment> Segments() const { return {segments_.get(), count_}; }
  bool Empty() const { return count_ == 0; }

 private:
  std::unique_ptr<SparseSegment[]> segments_;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// How reading a part of a map went.
enum class SparseMapRead {
  kDone,      // the map is complete
  kMore,      // the map goes on in the next block (old GNU extension, pax 1.0 data)
  kMalformed  // not a map: the entry is bad data
};

// Reads count old GNU pairs that start at pairs (count * kSparsePairSize bytes). A pair
// whose length field is empty ends the block's pairs early. is_extended is the flag after
// the pairs: when it is set, the map goes on in an extension block (kMore).
SparseMapRead ReadOldGnuPairs(std::span<const uint8_t> pairs, uint32_t count, bool is_extended,
                              SparseMap* map);

// Reads the decimal numbers of a pax map into pairs as they arrive, in any pieces, so
// that a map of any length costs only its pairs. Two forms:
//   kCommaList      the value of a GNU.sparse.map record, "offset,length,...", which
//                   ends with the value (Finish); an empty value is a map of no pairs;
//   kCountedLines   the map at the start of a pax 1.0 entry's data: the pair count, then
//                   each offset and length, each on a line of its own; it ends with the
//                   newline of its last number, and what follows is not read.
class SparseNumberReader {
 public:
  enum class Form : uint8_t { kCommaList, kCountedLines };
  SparseNumberReader(Form form, SparseMap* map) : form_(form), map_(map) {}

  // Takes the next bytes: kMore while the map goes on, kDone once a counted map ended
  // (*used then tells how many of the bytes it took), kMalformed for anything but digits
  // and separators in their places.
  SparseMapRead Feed(std::span<const uint8_t> bytes, size_t* used = nullptr);
  // The value ended: kDone when it held a whole map.
  SparseMapRead Finish();

 private:
  // Ends the number read: the count first (counted form), then offsets and lengths.
  bool TakeNumber();

  Form form_;
  SparseMap* map_;
  bool done_ = false;
  bool malformed_ = false;
  bool have_count_ = false;
  uint64_t pairs_left_ = 0;
  bool have_offset_ = false;
  uint64_t offset_ = 0;
  uint64_t number_ = 0;
  uint32_t digits_ = 0;
  bool any_byte_ = false;
};

// Reads the value of a GNU.sparse.map record whole.
SparseMapRead ReadSparseMapList(std::string_view text, SparseMap* map);

// Reads the map at the start of a pax 1.0 sparse entry's data, one block at a time: the
// map ends with the block its last line ends in, and the file's data starts at the next.
class SparseDataMapReader {
 public:
  explicit SparseDataMapReader(SparseMap* map)
      : numbers_(SparseNumberReader::Form::kCountedLines, map) {}

  // Takes the next block of the entry's data.
  SparseMapRead ReadBlock(std::span<const uint8_t, kBlockSize> block);
  // How many bytes of the entry's data the map took (whole blocks).
  uint64_t MapBytes() const { return blocks_ * uint64_t{kBlockSize}; }

 private:
  SparseNumberReader numbers_;
  uint64_t blocks_ = 0;
};

}  // namespace gzfmt::tar
