/*
 * Builds DEFLATE data from single bits: Bits appends to the last byte, and all other writing
 * except Raw ends up there. Lengths and distances are first split into a symbol and extra bits,
 * then written with the fixed code or with a DynamicCode made beforehand. The writer holds just
 * the bytes and a bit count, so the caller keeps the order: a block header, its symbols, then
 * symbol 256 to end the block.
 */
#include "tests/support/deflate_bit_writer.h"

#include <cassert>

#include "deflate/format.h"

namespace gzfmt::testing {

// Searches from the highest base down, so the first row that fits is the right one; a length of at
// least 3 makes row 0 end the loop. Length 258 stops at row 28 and gives symbol 285 without extra
// bits, while 257 gives 284 with extra value 30.
SymbolWithExtra LengthSymbol(uint32_t length) {
  assert(length >= 3 && length <= 258);
  for (uint32_t row = 28;; --row) {
    if (length >= deflate::kLengthBase[row]) {
      return {deflate::kFirstLengthSymbol + row, deflate::kLengthExtra[row],
              length - deflate::kLengthBase[row]};
    }
  }
}

// Distance 6 stops at row 4, whose base is 5, and gives symbol 4 with one extra bit of value 1.
SymbolWithExtra DistanceSymbol(uint32_t distance) {
  assert(distance >= 1 && distance <= 32768);
  for (uint32_t row = 29;; --row) {
    if (distance >= deflate::kDistanceBase[row])
      return {row, deflate::kDistanceExtra[row], distance - deflate::kDistanceBase[row]};
  }
}

// Codes of one length are consecutive in symbol order, and each length starts where the shorter
// one ended, shifted by a bit: lengths 1, 2, 2 give 0, 10 and 11 in binary. Lengths must not
// exceed 16, the last index of the tables.
std::vector<uint32_t> CanonicalCodes(std::span<const uint8_t> lengths) {
  uint32_t count[17] = {};
  for (const uint8_t length : lengths)
    ++count[length];
  // Symbols without a code must not push the first codes up.
  count[0] = 0;
  uint32_t next[17] = {};
  uint32_t code = 0;
  for (uint32_t bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    if (lengths[symbol] != 0)
      codes[symbol] = next[lengths[symbol]]++;
  }
  return codes;
}

std::vector<uint8_t> CompleteLengths(size_t size, std::span<const uint32_t> symbols) {
  assert(symbols.size() >= 2);
  uint32_t k = 0;
  while ((size_t{1} << k) < symbols.size())
    ++k;
  // One bit less for this many symbols fills the code exactly: three symbols give k = 2 and
  // shorter = 1, so lengths 1, 2, 2.
  const size_t shorter = (size_t{1} << k) - symbols.size();
  std::vector<uint8_t> lengths(size, 0);
  for (size_t i = 0; i < symbols.size(); ++i)
    lengths[symbols[i]] = static_cast<uint8_t>(i < shorter ? k - 1 : k);
  return lengths;
}

std::vector<uint8_t> FullCodeLengthCode() {
  std::vector<uint8_t> lengths(19, 5);
  lengths[16] = 2;
  lengths[17] = 3;
  lengths[18] = 3;
  return lengths;
}

std::vector<uint8_t> PlainCodeLengthCode() {
  std::vector<uint8_t> lengths(19, 4);
  lengths[16] = 0;
  lengths[17] = 0;
  lengths[18] = 0;
  return lengths;
}

DynamicCode MakeDynamicCode(std::vector<uint8_t> literal_lengths,
                            std::vector<uint8_t> distance_lengths) {
  DynamicCode code;
  // The codes must be computed before the moves below empty the length vectors.
  code.literal_codes = CanonicalCodes(literal_lengths);
  code.distance_codes = CanonicalCodes(distance_lengths);
  code.literal_lengths = std::move(literal_lengths);
  code.distance_lengths = std::move(distance_lengths);
  return code;
}

void DeflateBitWriter::Bits(uint32_t value, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (bit_count_ % 8 == 0)
      bytes_.push_back(0);
    // Shifting a 32-bit value by 32 or more is undefined, so later bits just stay zero.
    if (i < 32 && ((value >> i) & 1) != 0)
      bytes_.back() = static_cast<uint8_t>(bytes_.back() | (1u << (bit_count_ % 8)));
    ++bit_count_;
  }
}

void DeflateBitWriter::Code(uint32_t code, uint32_t length) {
  for (uint32_t i = length; i > 0; --i)
    Bits((code >> (i - 1)) & 1, 1);
}

void DeflateBitWriter::AlignToByte() {
  while (bit_count_ % 8 != 0)
    Bits(0, 1);
}

void DeflateBitWriter::Raw(std::span<const uint8_t> bytes) {
  assert(bit_count_ % 8 == 0);
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  bit_count_ += 8 * bytes.size();
}

std::vector<uint8_t> DeflateBitWriter::Bytes() const {
  return bytes_;
}

void DeflateBitWriter::BlockHeader(bool last, uint32_t type) {
  Bits(last ? 1 : 0, 1);
  Bits(type, 2);
}

void DeflateBitWriter::StoredLengths(bool last, uint16_t length, uint16_t complement) {
  BlockHeader(last, deflate::kBlockStored);
  AlignToByte();
  Bits(length, 16);
  Bits(complement, 16);
}

void DeflateBitWriter::StoredBlock(bool last, std::span<const uint8_t> data) {
  assert(data.size() <= 0xFFFF);
  const auto length = static_cast<uint16_t>(data.size());
  // The complement is formed as an int, so the cast cuts it back to 16 bits: length 5 gives
  // 0xFFFA.
  StoredLengths(last, length, static_cast<uint16_t>(~length));
  Raw(data);
}

void DeflateBitWriter::FixedSymbol(uint32_t symbol) {
  if (symbol < 144)
    Code(0x30 + symbol, 8);
  else if (symbol < 256)
    Code(0x190 + symbol - 144, 9);
  else if (symbol < 280)
    Code(symbol - 256, 7);
  else
    Code(0xC0 + symbol - 280, 8);
}

void DeflateBitWriter::FixedDistanceSymbol(uint32_t symbol) {
  Code(symbol, 5);
}

void DeflateBitWriter::FixedMatch(uint32_t length, uint32_t distance) {
  const SymbolWithExtra l = LengthSymbol(length);
  FixedSymbol(l.symbol);
  Bits(l.extra_value, l.extra_bits);
  const SymbolWithExtra d = DistanceSymbol(distance);
  FixedDistanceSymbol(d.symbol);
  Bits(d.extra_value, d.extra_bits);
}

void DeflateBitWriter::DynamicHeader(bool last, uint32_t literal_count, uint32_t distance_count,
                                     std::span<const uint8_t> code_length_code,
                                     std::span<const CodeLengthSymbol> symbols) {
  assert(code_length_code.size() == 19);
  BlockHeader(last, deflate::kBlockDynamic);
  // Both counts are sent less their minimum in 5 bits, so only 257 to 288 and 1 to 32 come through
  // unchanged.
  Bits(literal_count - 257, 5);
  Bits(distance_count - 1, 5);
  // With PlainCodeLengthCode, length 15 stands last in the sending order, so all 19 are sent and
  // the field holds 15.
  uint32_t sent = 4;
  for (uint32_t i = 0; i < 19; ++i) {
    if (code_length_code[deflate::kCodeLengthOrder[i]] != 0 && i + 1 > sent)
      sent = i + 1;
  }
  Bits(sent - 4, 4);
  for (uint32_t i = 0; i < sent; ++i)
    Bits(code_length_code[deflate::kCodeLengthOrder[i]], 3);
  const std::vector<uint32_t> codes = CanonicalCodes(code_length_code);
  for (const CodeLengthSymbol& s : symbols) {
    Code(codes[s.symbol], code_length_code[s.symbol]);
    if (s.symbol == 16)
      Bits(s.extra, 2);
    else if (s.symbol == 17)
      Bits(s.extra, 3);
    else if (s.symbol == 18)
      Bits(s.extra, 7);
  }
}

// The lengths must be 0 to 15, since PlainCodeLengthCode gives 16, 17 and 18 no code.
void DeflateBitWriter::DynamicHeader(bool last, const DynamicCode& code) {
  std::vector<CodeLengthSymbol> symbols;
  for (const uint8_t length : code.literal_lengths)
    symbols.push_back({length});
  for (const uint8_t length : code.distance_lengths)
    symbols.push_back({length});
  DynamicHeader(last, static_cast<uint32_t>(code.literal_lengths.size()),
                static_cast<uint32_t>(code.distance_lengths.size()), PlainCodeLengthCode(),
                symbols);
}

void DeflateBitWriter::DynamicLiteral(const DynamicCode& code, uint32_t symbol) {
  assert(code.literal_lengths[symbol] != 0);
  Code(code.literal_codes[symbol], code.literal_lengths[symbol]);
}

void DeflateBitWriter::DynamicMatch(const DynamicCode& code, uint32_t length, uint32_t distance) {
  const SymbolWithExtra l = LengthSymbol(length);
  DynamicLiteral(code, l.symbol);
  Bits(l.extra_value, l.extra_bits);
  const SymbolWithExtra d = DistanceSymbol(distance);
  assert(code.distance_lengths[d.symbol] != 0);
  Code(code.distance_codes[d.symbol], code.distance_lengths[d.symbol]);
  Bits(d.extra_value, d.extra_bits);
}

}  // namespace gzfmt::testing
