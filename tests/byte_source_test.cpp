// The two byte sources the decoder reads, the archive reader and a buffer in memory, keep
// one contract: whether bytes are taken from what is buffered or one ReadByte at a time,
// they come in order and end with -1, and PutBack makes the last ones the next ones
// again, stopping at the start of the input. Sizes lie around the reader's 8 KiB cache.
#include "deflate/byte_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "deflate/memory_source.h"
#include "gzip/archive_reader.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::testing {
namespace {

enum class Kind { kArchive, kMemory };

struct SourceCase {
  Kind kind;
  size_t size;
};

std::vector<uint8_t> Input(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>(i * 13 % 251);
  return bytes;
}

class ByteSourceTest : public ::testing::TestWithParam<SourceCase> {
 protected:
  ByteSourceTest() : input_(Input(GetParam().size)) {
    if (GetParam().kind == Kind::kMemory) {
      memory_ = std::make_unique<deflate::MemorySource>(input_);
      source_ = memory_.get();
    } else {
      WriteFile(dir_.File("input"), input_);
      reader_ = std::make_unique<gzip::ArchiveReader>();
      EXPECT_TRUE(reader_->OpenArchive(dir_.File("input").c_str()));
      source_ = reader_.get();
    }
  }

  // Takes everything: `piece` bytes at a time from what is buffered, one ReadByte where
  // nothing is.
  std::vector<uint8_t> TakeAll(uint32_t piece) {
    std::vector<uint8_t> taken;
    for (;;) {
      const std::span<const uint8_t> buffered = source_->Buffered();
      if (buffered.empty()) {
        const int byte = source_->ReadByte();
        if (byte < 0)
          return taken;
        taken.push_back(static_cast<uint8_t>(byte));
        continue;
      }
      const auto count = static_cast<uint32_t>(std::min<size_t>(piece, buffered.size()));
      const std::span<const uint8_t> part = buffered.first(count);
      taken.insert(taken.end(), part.begin(), part.end());
      source_->Consume(count);
    }
  }

  std::vector<uint8_t> input_;
  TempDir dir_;
  std::unique_ptr<gzip::ArchiveReader> reader_;
  std::unique_ptr<deflate::MemorySource> memory_;
  deflate::ByteSource* source_ = nullptr;
};

TEST_P(ByteSourceTest, GivesTheInputInOrderThroughBufferedAndReadByte) {
  for (const uint32_t piece : {1u, 97u, 100000u}) {
    if (piece != 1)
      source_->PutBack(static_cast<uint32_t>(input_.size()));
    EXPECT_TRUE(TakeAll(piece) == input_) << "in pieces of " << piece;
    EXPECT_EQ(source_->ReadByte(), -1) << "the end stays the end";
    EXPECT_TRUE(source_->Buffered().empty());
  }
}

TEST_P(ByteSourceTest, PutBackMakesTheLastBytesTheNextOnesAndStopsAtTheStart) {
  const size_t size = input_.size();
  TakeAll(61);
  source_->PutBack(5);
  const size_t back = std::min<size_t>(5, size);
  const std::vector<uint8_t> again = TakeAll(3);
  EXPECT_TRUE(again == std::vector<uint8_t>(input_.end() - static_cast<long>(back), input_.end()));

  source_->PutBack(static_cast<uint32_t>(size + 10));
  EXPECT_EQ(source_->ReadByte(), size > 0 ? input_[0] : -1) << "past the start stops there";
  if (size > 2) {
    source_->Consume(0);
    EXPECT_EQ(source_->ReadByte(), input_[1]);
    source_->PutBack(1);
    EXPECT_EQ(source_->ReadByte(), input_[1]);
  }
}

std::vector<SourceCase> SourceCases() {
  std::vector<SourceCase> cases;
  for (const Kind kind : {Kind::kArchive, Kind::kMemory}) {
    for (const size_t size : {0u, 1u, 3u, 8191u, 8192u, 8193u, 70000u})
      cases.push_back({kind, size});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sources, ByteSourceTest, ::testing::ValuesIn(SourceCases()),
                         [](const ::testing::TestParamInfo<SourceCase>& param_info) {
                           return std::string(param_info.param.kind == Kind::kArchive ? "archive"
                                                                                      : "memory") +
                                  "_" + std::to_string(param_info.param.size);
                         });

}  // namespace
}  // namespace gzfmt::testing
