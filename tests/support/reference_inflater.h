// ReferenceInflater: a DEFLATE decoder written as plainly as possible, one rule per
// step, as a control for the real Inflater. It fetches one byte at a time and only as far as each
// step needs, keeps at most 23 bits in a 32-bit buffer, copies matches byte by byte and
// gives bytes back one at a time. Tests and the fuzz target run both on the same input
// and compare everything the host can see: the decoded bytes, the order of hand-overs,
// polls and errors, the block results and where the archive stands afterwards.
//
// It shares only the table builder (tested on its own) with the real decoder.
#pragma once

#include <cstdint>

#include "deflate/decode_table.h"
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
  int Codes(const deflate::DecodeEntry* literals, uint32_t bl,
            const deflate::DecodeEntry* distances, uint32_t bd);
  int Build(const uint8_t* lengths, uint32_t n, uint32_t plain, const uint16_t* base,
            const uint8_t* extra, uint32_t list_rows, uint32_t* width,
            deflate::DecodeEntry** table);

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
