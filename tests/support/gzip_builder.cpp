/*
 * Turns GzipMember's fields into gzip bytes, and adds sample data, hand-made members and a
 * zlib-based reader to check results with. Header writes the fixed ten bytes and the optional
 * parts, and Build puts DEFLATE data and a trailer behind them. MemberOfStream and
 * MemberEndingInABadBlock put their own DEFLATE data behind a default header instead. The
 * functions share no state.
 */
#include "tests/support/gzip_builder.h"

#include <zlib.h>

#include "tests/support/deflate_bit_writer.h"
#include "tests/support/zlib_reference.h"

namespace gzfmt::testing {
namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

std::vector<uint8_t> GzipMember::Header() const {
  // Bits set by hand in flags stay, so a test can announce a part that is not written.
  uint8_t flg = flags;
  if (header_crc)
    flg |= 0x02;
  if (has_extra)
    flg |= 0x04;
  if (has_name)
    flg |= 0x08;
  if (has_comment)
    flg |= 0x10;
  std::vector<uint8_t> out = {0x1F, 0x8B, method, flg};
  PutU32(out, mtime);
  out.push_back(extra_flags);
  out.push_back(os);
  if (has_extra) {
    // The length field has two bytes, so extra must stay below 65536 bytes for it to match the
    // data that follows.
    out.push_back(static_cast<uint8_t>(extra.size()));
    out.push_back(static_cast<uint8_t>(extra.size() >> 8));
    out.insert(out.end(), extra.begin(), extra.end());
  }
  if (has_name) {
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
  }
  if (has_comment) {
    out.insert(out.end(), comment.begin(), comment.end());
    out.push_back(0);
  }
  if (header_crc) {
    // Must come last: the checksum covers everything in out so far, and only its low 16 bits are
    // kept. With header_crc_error 1 the lowest stored bit is flipped.
    const auto crc = static_cast<uint16_t>(crc32(0, out.data(), static_cast<uInt>(out.size())));
    const auto stored = static_cast<uint16_t>(crc ^ header_crc_error);
    out.push_back(static_cast<uint8_t>(stored));
    out.push_back(static_cast<uint8_t>(stored >> 8));
  }
  return out;
}

std::vector<uint8_t> GzipMember::Build() const {
  std::vector<uint8_t> out = Header();
  const std::vector<uint8_t> deflated = ZlibDeflate(payload);
  out.insert(out.end(), deflated.begin(), deflated.end());
  const auto crc =
      static_cast<uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size())));
  PutU32(out, crc);
  PutU32(out, static_cast<uint32_t>(payload.size()));
  return out;
}

std::vector<uint8_t> Gunzip(const std::string& path) {
  std::vector<uint8_t> bytes;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr)
    return bytes;
  uint8_t buffer[65536];
  // gzread returns 0 at the end and -1 on an error; both end the loop, so a damaged file yields
  // only what was read before.
  for (int got; (got = gzread(file, buffer, sizeof(buffer))) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + got);
  gzclose(file);
  return bytes;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<uint8_t> CompressibleData(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // The top four bits of x decide: 0 to 2, about 3 times in 16, give a noise byte, the rest a
    // letter fixed by the position. With seed 7 the first x is 3429651764, whose top bits are 12,
    // so data[0] is 'a'.
    data[i] = (x >> 28) < 3 ? static_cast<uint8_t>(x >> 16) : static_cast<uint8_t>('a' + i % 23);
  }
  return data;
}

std::vector<uint8_t> MemberOfStream(const std::vector<uint8_t>& stream,
                                    const std::vector<uint8_t>& decoded) {
  std::vector<uint8_t> member = Concat({GzipMember{}.Header(), stream});
  PutU32(member,
         static_cast<uint32_t>(crc32(0L, decoded.data(), static_cast<uInt>(decoded.size()))));
  PutU32(member, static_cast<uint32_t>(decoded.size()));
  return member;
}

std::vector<uint8_t> MemberEndingInABadBlock(const std::vector<uint8_t>& data) {
  DeflateBitWriter deflate;
  deflate.StoredBlock(/*last=*/false, data);
  // Type 3 has no defined body, so nothing but the trailer follows the header bits.
  deflate.BlockHeader(/*last=*/true, 3);
  std::vector<uint8_t> member = Concat({GzipMember{}.Header(), deflate.Bytes()});
  const uLong crc = crc32(0L, data.data(), static_cast<uInt>(data.size()));
  const auto size = static_cast<uint32_t>(data.size());
  for (int shift = 0; shift < 32; shift += 8)
    member.push_back(static_cast<uint8_t>(crc >> shift));
  for (int shift = 0; shift < 32; shift += 8)
    member.push_back(static_cast<uint8_t>(size >> shift));
  return member;
}

}  // namespace gzfmt::testing
