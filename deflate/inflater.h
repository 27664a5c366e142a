// Inflater: the DEFLATE decoder. It takes compressed bytes from a ByteSource, writes
// decoded bytes into a 32 KiB window, with the 32 KiB of history right in front of it,
// and hands the window to the WindowSink of the call each time it fills (asking its
// DecoderEvents after each hand-over whether to stop, and heeding the sink when it takes
// no more) and once more when a stream ends. Bit state and window persist between calls,
// so a stream can be decoded one block per call.
//
// The source and the events are given at construction and the sink with each call, so
// that nothing the decoder works with refers back to it. All of its state is in the
// object: decoders never share anything, and each may run on a thread of its own.
// Between blocks the state can be saved as a BlockBoundary, and a decoder started from
// it goes on decoding the stream from there.
#pragma once

#include <cstdint>
#include <type_traits>

#include "deflate/block_boundary.h"
#include "deflate/byte_source.h"
#include "deflate/decode_table.h"
#include "deflate/decoder_events.h"
#include "deflate/table_arena.h"
#include "deflate/window_sink.h"

namespace gzfmt::deflate {

// What one block (or a member's last block) came to.
enum class BlockResult {
  kOk,           // decoded, or ended early after a hand-over (cancel, failed input, full sink)
  kBadData,      // bad lengths, an incomplete code set, an invalid code
  kBadCodes,     // all lengths zero, an over-subscribed set, block type 3
  kOutOfMemory,  // a decode table could not be allocated (reported as OutOfMemory)
};

class Inflater {
 public:
  static constexpr uint32_t kWindowSize = 32768;

  // Both must outlive the decoder.
  Inflater(ByteSource& source, DecoderEvents& events);
  ~Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Starts a stream where the source stands: window position, bit buffer, bit count and
  // the counts of bytes used and handed over to 0, and the window cleared to zeros.
  void ResetBitState();
  // Starts at a block boundary of a stream instead, saved by this or another decoder:
  // the source must stand at the boundary's input offset (the byte behind its bits).
  // Output counts go on from the boundary's output offset; hand-overs start anew there,
  // the history in front of the first window being the boundary's.
  void ResumeAt(const BlockBoundary& boundary);
  // Saves the state into *boundary and returns true while the decoder stands between
  // two blocks: after ResetBitState or ResumeAt, and after a block that was decoded to
  // its end (not one that failed, stopped early at a hand-over or ran out of input).
  // False otherwise, and after InflateFinish; *boundary is then left as it was.
  bool SaveBoundary(BlockBoundary* boundary) const;
  // Decodes one block, handing full windows to sink. *last_block is set from the block
  // header before the data is decoded, and also set when the block stopped early at a
  // hand-over.
  BlockResult InflateBlock(WindowSink& sink, uint32_t* last_block);
  // Puts back every whole byte left in the bit buffer, so that the source stands at the
  // first byte after the DEFLATE data, and hands the rest of the window to sink.
  void InflateFinish(WindowSink& sink);
  // ResetBitState, blocks until the last one or a failure, InflateFinish. Returns the
  // result of the block that ended the member (kOk unless one failed).
  BlockResult InflateMember(WindowSink& sink);
  // Whether the last InflateBlock stopped at a hand-over (a cancel, failed input, a sink
  // that took no more) rather than at the end of its block: its last-block flag then says
  // nothing of the stream.
  bool StoppedEarly() const { return stopped_early_; }

  // Set on the first failed read of compressed input; cleared only by the callers.
  bool InputFailed() const { return input_failed_; }
  void ClearInputFailed() { input_failed_ = false; }
  // While InputFailed: how many of the bytes decoded since the stream's start came before
  // the step whose input ran out. Those are the stream's own; the ones after them were
  // decoded from filler bytes.
  uint64_t DecodedBeforeInputFailure() const { return decoded_before_failure_; }
  // Bytes decoded since the stream's start (or the boundary's output offset), those still
  // in the window included.
  uint64_t OutputOffset() const { return handed_over_ + window_pos_; }

  // Where decode tables come from (the decoder's own arena unless a test says otherwise).
  // The allocator must outlive every later block.
  void SetTableAllocator(TableAllocator& allocator) { allocator_ = &allocator; }

  // The bit buffer: a machine word, so that one refill serves a whole symbol on a 64-bit
  // build (a 32-bit build refills between the parts of a match). Defining
  // GZFMT_INFLATE_32BIT_BUFFER gives a 64-bit build the 32-bit buffer, to test that path.
#if defined(GZFMT_INFLATE_32BIT_BUFFER)
  using BitWord = uint32_t;
#else
  using BitWord = std::conditional_t<(sizeof(void*) >= 8), uint64_t, uint32_t>;
#endif

 private:
  // What one step of the code loop came to.
  enum class Step { kNext, kBlockEnded, kInvalidCode, kStopped };

  // Bit input (inflater.cpp explains the invariants).
  uint32_t NextInputByte();
  uint32_t ReadInputByte();  // NextInputByte once the taken input is used up
  uint32_t InputRanOut();    // the event and the flag, on the first failed read; a filler
  void TakeInput();
  void ReturnInput();
  void NeedBits(uint32_t count);
  uint32_t PeekBits(uint32_t count) const;
  void DropBits(uint32_t count);
  // The same bit input in locals, for the loops of the careful part and of the dynamic
  // header: a copy that the compiler keeps in registers, where the members would be
  // stored and loaded again around every byte written (a byte store may alias them).
  // Taken from the members and put back before anything else uses the input.
  struct LocalBits {
    BitWord buffer;
    uint32_t count;
    const uint8_t* in;
    const uint8_t* end;
  };
  LocalBits TakeBits() const {
    return {bit_buffer_, bit_count_, in_, in_end_};
  }
  void PutBits(const LocalBits& bits);
  // NeedBits on the copy: one word refill where the taken input has a word, else through
  // the members (NeedBitsSlowly), so that the input is fetched exactly as NeedBits does.
  void NeedBits(LocalBits& bits, uint32_t count);
  LocalBits NeedBitsSlowly(LocalBits bits, uint32_t count);
  static uint32_t PeekBits(const LocalBits& bits, uint32_t count);
  static void DropBits(LocalBits& bits, uint32_t count);

  // The three block kinds and their code loop.
  BlockResult InflateStored();
  BlockResult InflateFixed();
  BlockResult InflateDynamic();
  // The tables are kLiteralTableWidth and kDistanceTableWidth wide.
  BlockResult DecodeCodes(const DecodeEntry* literals, const DecodeEntry* distances);
  bool InFastRegion() const;
  Step DecodeFast(const DecodeEntry* literals, const DecodeEntry* distances);
  Step DecodeCareful(const DecodeEntry* literals, const DecodeEntry* distances);
  DecodeEntry LookUpCode(LocalBits& bits, const DecodeEntry* table, uint32_t table_bits);
  bool CopyMatch(uint32_t length, uint32_t distance);
  // BuildDecodeTable with this decoder's allocator, a table `width` wide; reports
  // OutOfMemory on result 3.
  TableResult BuildTable(std::span<const uint8_t> lengths, uint32_t plain,
                         std::span<const uint16_t> base, std::span<const uint8_t> extra,
                         uint32_t width, DecodeEntry** table);
  // Passes the full window on and polls for cancellation; true when the block must stop
  // (a cancel was asked for, the input failed or the sink takes no more).
  bool HandOver();

  // --- Collaborators ----------------------------------------------------------------
  ByteSource& source_;          // compressed bytes in
  DecoderEvents& events_;       // cancel polls and failures out
  WindowSink* sink_ = nullptr;  // decoded bytes out: the sink of the call under way
  TableArena table_arena_;      // decode-table blocks, unless a test substitutes others
  TableAllocator* allocator_;   // where decode-table blocks come from

  // --- Input taken from the source ----------------------------------------------------
  // What the source had buffered when the decoder last asked: [in_start_, in_) is used
  // but not yet consumed from the source, [in_, in_end_) not used yet. Between calls,
  // across a hand-over and around ReadByte the range is empty and all that was used is
  // consumed (inflater.cpp, "Bit input").
  const uint8_t* in_start_ = nullptr;
  const uint8_t* in_ = nullptr;
  const uint8_t* in_end_ = nullptr;
  // Bytes consumed from the source since the stream's start: at ResetBitState 0, at
  // ResumeAt the boundary's input offset.
  uint64_t input_consumed_ = 0;

  // --- Bit input ----------------------------------------------------------------------
  // Input bits fetched but not consumed, the next bit lowest. Bits above bit_count_ are
  // either 0 or copies of the input bits that follow (inflater.cpp, "Bit input").
  BitWord bit_buffer_ = 0;
  uint32_t bit_count_ = 0;     // valid bits in bit_buffer_
  bool input_failed_ = false;  // a read of compressed input failed (InputFailed reported)
  // Where in the decoded bytes the input failed (see DecodedBeforeInputFailure).
  uint64_t decoded_before_failure_ = 0;

  // --- Window -------------------------------------------------------------------------
  uint32_t window_pos_ = 0;     // where the next decoded byte goes, 0 to kWindowSize
  uint64_t handed_over_ = 0;    // bytes passed to the sink since the stream's start
  bool stopped_early_ = false;  // the current block stopped at a hand-over
  bool at_boundary_ = false;    // between two blocks: the state may be saved
  // The window and, right in front of it, the history: the 32 KiB decoded before it
  // (zeros at the start of a stream). A match's source is thus always the bytes a
  // distance in front of its destination, never wrapped, and bytes written past a
  // match's end are never history. Each window follows the one before it in a buffer of
  // several; only at the buffer's end is the last window moved to the front, to be the
  // history of the next. Scratch room behind the buffer takes what fast match copies run
  // past the last window; it is never handed over.
  static constexpr uint32_t kWindowsPerBuffer = 7;
  static constexpr uint32_t kWindowSlack = 32;
  alignas(16) uint8_t buffer_[kWindowSize * (1 + kWindowsPerBuffer) + kWindowSlack];
  uint8_t* window_ = buffer_ + kWindowSize;
};

}  // namespace gzfmt::deflate
