// The inflate decoder: bit input, the three block kinds, the end of a stream. The code
// loop of fixed and dynamic blocks is in inflate_codes.cpp, the bit buffer's refills in
// inflate_bits.h, the tables in decode_table.cpp.
//
// Why it is fast, and why it still behaves exactly like a decoder that fetches one byte at
// a time, only as far as each step needs, and keeps at most 23 bits:
//
//  - Input is taken from the source's buffered bytes through a pointer (TakeInput), and
//    what was used is consumed from the source in one call (ReturnInput) before anyone
//    else may use the source: at the end of a block, at every hand-over (the sink asks
//    the archive position) and before ReadByte. So the source sees the same reads in the
//    same order as if the decoder took one byte per call, for a few calls per block.
//  - The bit buffer is a machine word. Where the taken input holds at least a word of
//    unused bytes, a refill loads a word at once and takes every whole byte that fits.
//    Elsewhere (the last bytes of the archive reader's cache fill, the end of the input)
//    it falls back to NextInputByte, one byte per 8 bits needed. Buffered bytes exist in
//    the input, so a word refill never makes a read fail; a byte beyond them is fetched
//    only when the current step needs its bits. Input therefore fails (the InputFailed
//    event) at exactly the step where the byte-at-a-time decoder's input fails, and from
//    then on both have fetched the same bytes, fillers included.
//  - The decoder reads further ahead than the byte-at-a-time one (up to 7 bytes on a
//    64-bit build instead of 2), and InflateFinish puts all whole bytes back with one
//    call, so the source ends up at the first byte behind the DEFLATE data all the same.
//    (While decoding, the position that the data path reports as progress may therefore
//    run up to 7 bytes ahead of the byte-at-a-time decoder's.)
//  - Symbols are decoded by table lookup, mostly in a fast loop that needs no call per
//    byte or per symbol; matches move as blocks (inflate_codes.cpp).
//
// Window and hand-over: decoded bytes go straight into the 32 KiB window, behind the 32
// KiB of history that distances reach back into. When its position reaches 32768 the full
// window is passed to the sink and becomes the history of the next, the position goes
// back to 0 and the events are asked whether to stop (the user cancelled); a stop, input
// that has already failed, or a sink that takes no more (the tar stream's buffer could not
// grow) ends the block at once with result 0 and makes it the stream's last. The sink's
// answer is looked at here only, once per window, so the code loop does no work for it.
//
// State after a failed block (results 1 to 3): bit buffer, bit count and window position
// stand as they were when the failure was found (the bits of the failing code or field
// not consumed), so InflateFinish hands over what the stream decoded up to there and gives
// back the whole bytes fetched beyond it. The caller's CRC comparison reports the damage.
#include "deflate/inflater.h"

#include <cstring>
#include <tuple>

#include "deflate/format.h"
#include "deflate/inflate_bits.h"

namespace gzfmt::deflate {
namespace {

using inflate_bits::Mask;

// Owns one decode table for the length of a block.
class TableOwner {
 public:
  explicit TableOwner(TableAllocator& allocator) : allocator_(allocator) {}
  ~TableOwner() { Reset(); }
  TableOwner(const TableOwner&) = delete;
  TableOwner& operator=(const TableOwner&) = delete;

  DecodeEntry** Out() { return &table_; }
  const DecodeEntry* Get() const { return table_; }
  void Reset() {
    FreeDecodeTable(table_, allocator_);
    table_ = nullptr;
  }

 private:
  TableAllocator& allocator_;
  DecodeEntry* table_ = nullptr;
};

// What a table that could not be used makes of its block: a set that leaves patterns
// free is bad data, one with no table at all (all lengths zero, over-subscribed) bad
// codes, and a table without memory a block without memory.
BlockResult FailedBlock(TableResult table) {
  switch (table) {
    case TableResult::kComplete:
      return BlockResult::kOk;
    case TableResult::kIncomplete:
      return BlockResult::kBadData;
    case TableResult::kBad:
      return BlockResult::kBadCodes;
    case TableResult::kOutOfMemory:
      break;
  }
  return BlockResult::kOutOfMemory;
}

}  // namespace

Inflater::Inflater(ByteSource& source, DecoderEvents& events)
    : source_(source), events_(events), allocator_(&table_arena_) {}

// ==== Bit input ========================================================================

// Once the input has failed nothing more is taken from it: every later byte is a filler.
void Inflater::TakeInput() {
  if (input_failed_)
    return;
  const std::span<const uint8_t> buffered = source_.Buffered();
  in_start_ = buffered.data();
  in_ = in_start_;
  in_end_ = in_start_ + buffered.size();
}

void Inflater::ReturnInput() {
  const auto used = static_cast<uint32_t>(in_ - in_start_);
  source_.Consume(used);
  input_consumed_ += used;
  in_start_ = nullptr;
  in_ = nullptr;
  in_end_ = nullptr;
}

uint32_t Inflater::ReadInputByte() {
  if (input_failed_)
    return inflate_bits::kFillerByte;
  ReturnInput();
  const int byte = source_.ReadByte();
  if (byte < 0)
    return InputRanOut();
  ++input_consumed_;
  TakeInput();
  return static_cast<uint32_t>(byte);
}

// The step that asked for the missing byte has not stored anything yet (input fails only
// outside the fast loop, where window_pos_ is current), so every byte before window_pos_
// came from real input.
uint32_t Inflater::InputRanOut() {
  events_.InputFailed();
  input_failed_ = true;
  decoded_before_failure_ = handed_over_ + window_pos_;
  return inflate_bits::kFillerByte;
}

// ==== Blocks ===========================================================================

void Inflater::ResetBitState() {
  // A distance reaching before the stream's first byte copies zeros, never what an
  // earlier stream (another archive, perhaps) left in the window.
  window_ = buffer_ + kWindowSize;
  std::memset(buffer_, 0, kWindowSize);
  window_pos_ = 0;
  handed_over_ = 0;
  bit_buffer_ = 0;
  bit_count_ = 0;
  input_consumed_ = 0;
  at_boundary_ = true;
}

// The history goes to the front of the buffer and the first window right behind it, as
// after ResetBitState; only its bytes and the counts differ.
void Inflater::ResumeAt(const BlockBoundary& boundary) {
  window_ = buffer_ + kWindowSize;
  std::memcpy(buffer_, boundary.history.data(), kWindowSize);
  window_pos_ = 0;
  handed_over_ = boundary.output_offset;
  bit_count_ = boundary.bit_count % 8;
  bit_buffer_ = BitWord{boundary.bits} & Mask(bit_count_);
  input_consumed_ = boundary.input_offset;
  at_boundary_ = true;
}

static_assert(std::tuple_size_v<decltype(BlockBoundary::history)> == Inflater::kWindowSize,
              "a boundary keeps exactly the history one window reaches back into");

// Between calls every byte taken from the source is consumed, and no bit above the count
// is set. Whole bytes in the bit buffer were read ahead: the boundary lies in front of
// them, and they are read again by whoever resumes.
bool Inflater::SaveBoundary(BlockBoundary* boundary) const {
  if (!at_boundary_)
    return false;
  const uint32_t read_ahead = bit_count_ / 8;
  boundary->input_offset = input_consumed_ - read_ahead;
  boundary->bit_count = bit_count_ % 8;
  boundary->bits = static_cast<uint32_t>(bit_buffer_ & Mask(boundary->bit_count));
  boundary->output_offset = handed_over_ + window_pos_;
  std::memcpy(boundary->history.data(), window_ + window_pos_ - kWindowSize, kWindowSize);
  return true;
}

BlockResult Inflater::InflateBlock(WindowSink& sink, uint32_t* last_block) {
  sink_ = &sink;
  TakeInput();
  stopped_early_ = false;
  NeedBits(1);
  *last_block = PeekBits(1);
  DropBits(1);
  NeedBits(2);
  const uint32_t type = PeekBits(2);
  DropBits(2);

  BlockResult result = BlockResult::kBadCodes;  // type 3
  switch (type) {
    case deflate::kBlockStored:
      result = InflateStored();
      break;
    case deflate::kBlockFixed:
      result = InflateFixed();
      break;
    case deflate::kBlockDynamic:
      result = InflateDynamic();
      break;
    default:
      break;
  }
  if (stopped_early_)
    *last_block = 1;
  // Between calls no bit above the count is set: whoever touches the source meanwhile
  // cannot leave a stale copy of a byte behind.
  bit_buffer_ &= Mask(bit_count_);
  ReturnInput();
  sink_ = nullptr;
  at_boundary_ = result == BlockResult::kOk && !stopped_early_ && !input_failed_;
  return result;
}

BlockResult Inflater::InflateStored() {
  DropBits(bit_count_ % 8);  // to a byte boundary
  NeedBits(16);
  const uint32_t length = PeekBits(16);
  DropBits(16);
  NeedBits(16);
  if (PeekBits(16) != (~length & 0xFFFF))
    return BlockResult::kBadData;
  DropBits(16);

  // The stored bytes: first the whole bytes already in the bit buffer, then runs straight
  // from the taken input, a byte at a time where it is used up. The buffer is trimmed to
  // its count first, because bytes copied from the input bypass it.
  bit_buffer_ &= Mask(bit_count_);
  uint32_t left = length;
  while (left > 0) {
    if (bit_count_ >= 8) {
      window_[window_pos_++] = static_cast<uint8_t>(bit_buffer_);
      DropBits(8);
      --left;
    } else if (const auto taken = static_cast<size_t>(in_end_ - in_); taken > 0 && !input_failed_) {
      uint32_t run = kWindowSize - window_pos_;
      if (run > left)
        run = left;
      if (run > taken)
        run = static_cast<uint32_t>(taken);
      std::memcpy(window_ + window_pos_, in_, run);
      in_ += run;
      window_pos_ += run;
      left -= run;
    } else {
      window_[window_pos_++] = static_cast<uint8_t>(NextInputByte());
      --left;
    }
    if (window_pos_ == kWindowSize && HandOver())
      return BlockResult::kOk;
  }
  return BlockResult::kOk;
}

BlockResult Inflater::InflateFixed() {
  TableOwner literals(*allocator_);
  const TableResult literal_result =
      BuildTable(deflate::kFixedLiteralLengths, deflate::kFirstLengthSymbol, deflate::kLengthBase,
                 deflate::kLengthExtra, deflate::kLiteralTableWidth, literals.Out());
  if (literal_result != TableResult::kComplete)
    return FailedBlock(literal_result);

  // Thirty codes of 5 bits leave two patterns free (distances 30 and 31): the set is
  // incomplete, and accepted here with those two as invalid entries.
  static constexpr uint8_t kDistanceLengths[deflate::kMaxDistanceCodes] = {
      5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  TableOwner distances(*allocator_);
  const TableResult distance_result =
      BuildTable(kDistanceLengths, 0, deflate::kDistanceBase, deflate::kDistanceExtra,
                 deflate::kDistanceTableWidth, distances.Out());
  if (distance_result != TableResult::kComplete && distance_result != TableResult::kIncomplete)
    return FailedBlock(distance_result);

  return DecodeCodes(literals.Get(), distances.Get());
}

BlockResult Inflater::InflateDynamic() {
  // The three counts.
  NeedBits(5);
  const uint32_t literal_count = deflate::kFirstLengthSymbol + PeekBits(5);
  DropBits(5);
  NeedBits(5);
  const uint32_t distance_count = 1 + PeekBits(5);
  DropBits(5);
  NeedBits(4);
  const uint32_t code_length_count = 4 + PeekBits(4);
  DropBits(4);
  if (literal_count > deflate::kMaxLiteralLengthCodes ||
      distance_count > deflate::kMaxDistanceCodes) {
    return BlockResult::kBadData;
  }

  // The code-length code.
  uint8_t code_length_lengths[deflate::kCodeLengthCodes] = {};
  for (uint32_t i = 0; i < code_length_count; ++i) {
    NeedBits(3);
    code_length_lengths[deflate::kCodeLengthOrder[i]] = static_cast<uint8_t>(PeekBits(3));
    DropBits(3);
  }
  TableOwner code_lengths(*allocator_);
  TableResult result = BuildTable(code_length_lengths, deflate::kCodeLengthCodes, {}, {},
                                  deflate::kCodeLengthTableWidth, code_lengths.Out());
  if (result != TableResult::kComplete)
    return FailedBlock(result);

  // The literal/length and distance lengths, in one list. The code-length table has a
  // single level (its codes have at most 7 bits), and being complete it has no invalid
  // entry. The bit input stays in locals for the loop.
  const uint32_t total = literal_count + distance_count;
  uint8_t lengths[deflate::kMaxLiteralLengthCodes + deflate::kMaxDistanceCodes];
  const DecodeEntry* const code_table = code_lengths.Get();
  LocalBits bits = TakeBits();
  uint32_t previous = 0;
  for (uint32_t i = 0; i < total;) {
    const DecodeEntry entry = LookUpCode(bits, code_table, deflate::kCodeLengthTableWidth);
    DropBits(bits, entry.CodeBits());
    const uint32_t symbol = entry.Value();
    if (symbol < deflate::kRepeatPrevious) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      previous = symbol;
      continue;
    }
    // A repeat: its count's extra bits (2, 3 or 7) and its base.
    const uint32_t repeat_bits = symbol == deflate::kRepeatPrevious    ? 2
                                 : symbol == deflate::kRepeatZeroShort ? 3
                                                                       : 7;
    NeedBits(bits, repeat_bits);
    const uint32_t repeat =
        (symbol == deflate::kRepeatZeroLong ? 11 : 3) + PeekBits(bits, repeat_bits);
    DropBits(bits, repeat_bits);
    const uint32_t value = symbol == deflate::kRepeatPrevious ? previous : 0;
    previous = value;
    if (i + repeat > total) {
      PutBits(bits);
      return BlockResult::kBadData;
    }
    std::memset(lengths + i, static_cast<int>(value), repeat);
    i += repeat;
  }
  PutBits(bits);

  // The code-length table is done with.
  code_lengths.Reset();

  // The two tables of the block.
  TableOwner literals(*allocator_);
  result = BuildTable(std::span<const uint8_t>(lengths, literal_count), deflate::kFirstLengthSymbol,
                      deflate::kLengthBase, deflate::kLengthExtra, deflate::kLiteralTableWidth,
                      literals.Out());
  if (result != TableResult::kComplete)
    return FailedBlock(result);
  TableOwner distances(*allocator_);
  result = BuildTable(std::span<const uint8_t>(lengths + literal_count, distance_count), 0,
                      deflate::kDistanceBase, deflate::kDistanceExtra, deflate::kDistanceTableWidth,
                      distances.Out());
  if (result != TableResult::kComplete)
    return FailedBlock(result);

  // The data; the tables go with the owners.
  return DecodeCodes(literals.Get(), distances.Get());
}

TableResult Inflater::BuildTable(std::span<const uint8_t> lengths, uint32_t plain,
                                 std::span<const uint16_t> base, std::span<const uint8_t> extra,
                                 uint32_t width, DecodeEntry** table) {
  // Every width the decoder asks for is kept (format.h checks it), so the table is as
  // wide as the code loop takes it to be.
  const TableResult result =
      BuildDecodeTable(lengths, plain, base, extra, &width, table, *allocator_);
  if (result == TableResult::kOutOfMemory)
    events_.OutOfMemory();
  return result;
}

bool Inflater::HandOver() {
  // The sink may move the source (it asks the archive position): the bits above the
  // count are cleared and the input used so far is consumed first.
  bit_buffer_ &= Mask(bit_count_);
  ReturnInput();
  const bool sink_takes_more = sink_->PutWindowBytes(window_, kWindowSize);
  handed_over_ += kWindowSize;
  // The full window becomes the history of the next one.
  window_ += kWindowSize;
  if (window_ == buffer_ + kWindowSize * (1 + kWindowsPerBuffer)) {
    std::memcpy(buffer_, window_ - kWindowSize, kWindowSize);
    window_ = buffer_ + kWindowSize;
  }
  window_pos_ = 0;
  // The events are polled after every hand-over, whatever the sink answered.
  if (events_.CancelRequested() || input_failed_ || !sink_takes_more) {
    stopped_early_ = true;
    return true;
  }
  TakeInput();
  return false;
}

// ==== End of a stream ==================================================================

void Inflater::InflateFinish(WindowSink& sink) {
  // The whole bytes in the buffer were read but not used; the bits below a byte belong to
  // the last byte the stream used. (Between calls all taken input is consumed.)
  const uint32_t whole_bytes = bit_count_ / 8;
  bit_count_ %= 8;
  bit_buffer_ &= Mask(bit_count_);
  if (whole_bytes > 0) {
    source_.PutBack(whole_bytes);
    input_consumed_ -= whole_bytes < input_consumed_ ? whole_bytes : input_consumed_;
  }
  sink.PutWindowBytes(window_, window_pos_);
  handed_over_ += window_pos_;
  at_boundary_ = false;
}

BlockResult Inflater::InflateMember(WindowSink& sink) {
  ResetBitState();
  uint32_t last_block = 0;
  BlockResult result = BlockResult::kOk;
  do {
    result = InflateBlock(sink, &last_block);
  } while (result == BlockResult::kOk && last_block == 0);
  InflateFinish(sink);
  return result;
}

}  // namespace gzfmt::deflate
