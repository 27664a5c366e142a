// DeflateBitWriter: hand-made DEFLATE streams for tests, bit by bit. Header fields and
// extra bits go least significant bit first; Huffman codes go most significant bit first
// (RFC 1951's bit order), so a test can write exactly the malformed stream it needs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace gzfmt::testing {

// A length or distance as its symbol and extra bits.
struct SymbolWithExtra {
  uint32_t symbol;
  uint32_t extra_bits;
  uint32_t extra_value;
};
SymbolWithExtra LengthSymbol(uint32_t length);      // 3 to 258 -> 257 to 285
SymbolWithExtra DistanceSymbol(uint32_t distance);  // 1 to 32768 -> 0 to 29

// The canonical codes of a set of lengths (0 = no code), as RFC 1951 assigns them.
std::vector<uint32_t> CanonicalCodes(std::span<const uint8_t> lengths);

// Lengths of a complete code over the given symbols (at least two), 0 for the others:
// each symbol gets k or k - 1 bits, where 2^k is the smallest power of 2 not below their
// count.
std::vector<uint8_t> CompleteLengths(size_t size, std::span<const uint32_t> symbols);

// One symbol of the code-length alphabet with its extra-bit value (for 16, 17 and 18).
struct CodeLengthSymbol {
  uint32_t symbol;
  uint32_t extra = 0;
};

// A complete code-length code in which all 19 symbols have a code: 0 to 15 get 5 bits,
// 16 gets 2 and 17 and 18 get 3.
std::vector<uint8_t> FullCodeLengthCode();
// A complete code-length code for the lengths 0 to 15 only, 4 bits each.
std::vector<uint8_t> PlainCodeLengthCode();

// The code of a dynamic block: lengths and canonical codes of both sets.
struct DynamicCode {
  std::vector<uint8_t> literal_lengths;
  std::vector<uint8_t> distance_lengths;
  std::vector<uint32_t> literal_codes;
  std::vector<uint32_t> distance_codes;
};
DynamicCode MakeDynamicCode(std::vector<uint8_t> literal_lengths,
                            std::vector<uint8_t> distance_lengths);

class DeflateBitWriter {
 public:
  // The low `count` bits of value, least significant first (zeros beyond bit 31).
  void Bits(uint32_t value, uint32_t count);
  // A Huffman code of `length` bits, its most significant bit first.
  void Code(uint32_t code, uint32_t length);
  // Zero bits up to the next byte boundary.
  void AlignToByte();
  // Whole bytes; the writer must stand at a byte boundary.
  void Raw(std::span<const uint8_t> bytes);

  // The bytes so far; a partial last byte is padded with zero bits.
  std::vector<uint8_t> Bytes() const;
  uint64_t BitCount() const { return bit_count_; }

  // --- Blocks ------------------------------------------------------------------------
  void BlockHeader(bool last, uint32_t type);
  // Header, alignment, LEN and NLEN as given (no data).
  void StoredLengths(bool last, uint16_t length, uint16_t complement);
  // A whole stored block.
  void StoredBlock(bool last, std::span<const uint8_t> data);

  // Symbols of the fixed code: literal/length 0 to 287, distance 0 to 31.
  void FixedSymbol(uint32_t symbol);
  void FixedDistanceSymbol(uint32_t symbol);
  void FixedLiteral(uint8_t byte) { FixedSymbol(byte); }
  void FixedMatch(uint32_t length, uint32_t distance);
  void FixedEnd() { FixedSymbol(256); }

  // A dynamic block header: HLIT, HDIST and HCLEN from the counts, the code-length code
  // (19 lengths in symbol order; HCLEN covers up to its last non-zero length in the sending
  // order, at least 4), then the code-length symbols as given.
  void DynamicHeader(bool last, uint32_t literal_count, uint32_t distance_count,
                     std::span<const uint8_t> code_length_code,
                     std::span<const CodeLengthSymbol> symbols);
  // A dynamic block header for `code`, each length sent as its own symbol.
  void DynamicHeader(bool last, const DynamicCode& code);
  // Symbols of a dynamic code.
  void DynamicLiteral(const DynamicCode& code, uint32_t symbol);
  void DynamicMatch(const DynamicCode& code, uint32_t length, uint32_t distance);

 private:
  std::vector<uint8_t> bytes_;
  uint64_t bit_count_ = 0;
};

}  // namespace gzfmt::testing
