// ReferenceInflater: a DEFLATE decoder written as plainly as possible, one rule per
// step, as a control for the real Inflater. It fetches one byte at a time and only when
// the next bit is needed: Huffman codes are read one bit at a time, extra bits and stored
// bytes as many as the step takes. It keeps at most 23 bits in a 32-bit buffer, copies
// matches byte by byte and gives bytes back one at a time. Tests and the fuzz target run
// both on the same input and compare everything the host can see: the decoded bytes, the
// order of hand-overs, polls and errors, the block results and where the archive stands
// afterwards.
//
// It shares nothing with the real decoder but the format's constants (deflate/format.h):
// no decode tables, no table memory, so it never runs out of memory. Its codes are
// canonical codes counted per length and decoded bit by bit.
#pragma once

#include <cstdint>

#include "deflate/format.h"
#include "deflate/inflater.h"
#include "deflate/window_sink.h"
#include "gzip/archive_reader.h"
#include "host/host.h"

namespace gzfmt::testing {

class ReferenceInflater {
 public:
  static constexpr uint32_t kWindowSize = 32768;

  ReferenceInflater(gzip::ArchiveReader& reader, const host::Host& host)
      : reader_(reader), host_(host) {}

  void ResetBitState();
  deflate::BlockResult InflateBlock(deflate::WindowSink& sink, uint32_t* last_block);
  void InflateFinish(deflate::WindowSink& sink);
  bool InputFailed() const { return input_failed_; }

 private:
  uint32_t NextInputByte();
  void UngetInputByte();
  void NeedBits(uint32_t n);
  uint32_t Bits(uint32_t n) const { return bit_buffer_ & ((1u << n) - 1); }
  void DropBits(uint32_t n);
  bool HandOver();
  bool Put(uint8_t byte);
  int Stored();
  int Fixed();
  int Dynamic();

  // A canonical code: the symbols that have a code, ordered by code length and within a
  // length by value, and how many codes there are of each length. Codes of one length
  // are consecutive numbers, so this is all that decoding needs.
  struct CanonicalCode {
    uint16_t count[deflate::kMaxCodeLength + 1] = {};  // count[0]: symbols without a code
    uint16_t symbols[deflate::kMaxCodes] = {};
    uint32_t longest = 0;  // the longest code length in the set
  };
  static int Construct(const uint8_t* lengths, uint32_t n, CanonicalCode* code);
  int Decode(const CanonicalCode& code, uint32_t* length_found);
  int Codes(const CanonicalCode& literals, const CanonicalCode& distances);

  gzip::ArchiveReader& reader_;
  const host::Host& host_;
  deflate::WindowSink* sink_ = nullptr;  // the sink of the call under way
  uint8_t window_[kWindowSize] = {};
  uint32_t window_pos_ = 0;
  uint32_t bit_buffer_ = 0;
  uint32_t bit_count_ = 0;
  bool input_failed_ = false;
  bool stopped_ = false;
};

}  // namespace gzfmt::testing
