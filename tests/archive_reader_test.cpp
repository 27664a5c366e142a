/*
 * Runs the archive reader over files of known bytes and checks what it delivers, how many bytes it
 * still holds cached, and the logical position it reports. Most tests write a patterned file
 * through the fixture, so a byte's value tells whether it came from the right offset. A randomised
 * test drives the reader and a small arithmetic model through the same operations and compares
 * them after each step. The last tests feed zero-terminated fields to the string reader, one table
 * row at a time.
 */
#include "gzip/archive_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::gzip {
namespace {

using platform::SeekOrigin;
using testing::TempDir;

// Byte i of the pattern file; 251 is prime, so no two cache-sized blocks look alike.
uint8_t PatternByte(uint64_t i) {
  // The values repeat only after 251 bytes, and 8192 leaves 160 over, so offset 8192 holds 160 * 7
  // % 251 = 116 where offset 0 holds 0. A read that is off by one cache block therefore shows up
  // as a wrong byte.
  return static_cast<uint8_t>(i * 7 % 251);
}

class ArchiveReaderTest : public ::testing::Test {
 protected:
  void OpenPattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
      bytes[i] = PatternByte(i);
    testing::WriteFile(dir_.File("pattern"), bytes);
    // A fatal assertion leaves only this helper; the calling test goes on to its next line.
    ASSERT_TRUE(reader_.OpenArchive(dir_.File("pattern").c_str()));
  }

  // Reads count bytes and checks that they are the pattern from position first on.
  void ExpectRead(int32_t count, int32_t expected, uint64_t first) {
    // The buffer is sized by the request and not by the expected result, since a read near the end
    // may ask for more than it gets.
    std::vector<uint8_t> buffer(static_cast<size_t>(count));
    ASSERT_EQ(reader_.ReadArchive(buffer.data(), count), expected);
    for (int32_t i = 0; i < expected; ++i) {
      ASSERT_EQ(buffer[static_cast<size_t>(i)], PatternByte(first + static_cast<uint64_t>(i)))
          << "byte " << i;
    }
  }

  // Members are destroyed in reverse order, so the reader goes before the directory that holds its
  // file.
  TempDir dir_;
  ArchiveReader reader_;
};

TEST_F(ArchiveReaderTest, RecordsSizeRewindsAndMarksHeaderPending) {
  OpenPattern(20000);
  EXPECT_EQ(reader_.ArchiveSize(), 20000u);
  EXPECT_TRUE(reader_.HeaderPending());
  EXPECT_EQ(reader_.TellArchive(), 0u);
  EXPECT_EQ(reader_.ReadArchiveByte(), PatternByte(0));
  EXPECT_TRUE(reader_.CloseArchive());
  // The second close has nothing left to close and reports false.
  EXPECT_FALSE(reader_.CloseArchive());
}

TEST_F(ArchiveReaderTest, RefusesMissingFileAndDirectory) {
  EXPECT_FALSE(reader_.OpenArchive(dir_.File("missing").c_str()));
  EXPECT_FALSE(reader_.OpenArchive(dir_.Path().string().c_str()));
  EXPECT_FALSE(reader_.IsOpen());
}

TEST_F(ArchiveReaderTest, TwoByteRequestWithOneByteCachedRefillsFromLogicalPosition) {
  OpenPattern(30000);
  ExpectRead(1, 1, 0);  // fills the cache: 8192 bytes, one consumed
  ExpectRead(8190, 8190, 1);
  EXPECT_EQ(reader_.CachedCount(), 1u);
  // The one cached byte cannot serve two, so it is dropped and read again. Continuing from where
  // the first fill ended, at 8192, would lose byte 8191.
  ExpectRead(2, 2, 8191);
  // The refill started at 8191, the logical position, and holds 8192 bytes.
  EXPECT_EQ(reader_.CachedCount(), 8190u);
  EXPECT_EQ(reader_.TellArchive(), 8193u);
}

// The cache is tried before the size of the request counts: 4096 is above the bypass size, but
// 8191 bytes are cached, so 4095 stay behind.
TEST_F(ArchiveReaderTest, LargeRequestIsServedFromCacheWhenItFits) {
  OpenPattern(30000);
  ExpectRead(1, 1, 0);
  ExpectRead(4096, 4096, 1);
  EXPECT_EQ(reader_.CachedCount(), 8192u - 1 - 4096);
}

TEST_F(ArchiveReaderTest, LargeRequestThatDoesNotFitBypassesCache) {
  OpenPattern(30000);
  ExpectRead(1, 1, 0);
  ExpectRead(8091, 8091, 1);
  ASSERT_EQ(reader_.CachedCount(), 100u);
  // The direct read has to begin at 8092, although the fill had already taken the file to 8192;
  // the 100 cached bytes are discarded and read again.
  ExpectRead(4096, 4096, 8092);
  EXPECT_EQ(reader_.CachedCount(), 0u);
  EXPECT_EQ(reader_.TellArchive(), 8092u + 4096);
}

TEST_F(ArchiveReaderTest, BypassStartsAtTheSizeOf2048) {
  OpenPattern(30000);
  ExpectRead(2047, 2047, 0);
  EXPECT_EQ(reader_.CachedCount(), 8192u - 2047);
  // Without this seek the 6145 bytes still cached would serve the next request, and the bypass
  // would not be reached.
  ASSERT_EQ(reader_.SeekArchive(SeekOrigin::kStart, 0), 0u);
  ExpectRead(2048, 2048, 0);
  EXPECT_EQ(reader_.CachedCount(), 0u);
}

TEST_F(ArchiveReaderTest, ShortReadAtEndDeliversWhatIsLeft) {
  OpenPattern(100);
  ASSERT_EQ(reader_.SeekArchive(SeekOrigin::kStart, 97), 97u);
  // Below the bypass size, so this goes through a fill that finds only three bytes; the 4096-byte
  // request further down checks the end of the file on the direct path.
  ExpectRead(4, 3, 97);
  EXPECT_EQ(reader_.ReadArchiveByte(), -1);
  std::vector<uint8_t> buffer(4096);
  EXPECT_EQ(reader_.ReadArchive(buffer.data(), 4096), 0);
}

TEST_F(ArchiveReaderTest, TellReportsLogicalPositionNotFilePosition) {
  OpenPattern(100);
  for (uint64_t i = 0; i < 10; ++i)
    ASSERT_EQ(reader_.ReadArchiveByte(), PatternByte(i));
  EXPECT_EQ(reader_.TellArchive(), 10u);
  // Asking for the position must not disturb it: the next byte is still number 10.
  EXPECT_EQ(reader_.ReadArchiveByte(), PatternByte(10));
}

TEST_F(ArchiveReaderTest, SeekEmptiesCacheAndMovesRelativeToLogicalPosition) {
  OpenPattern(30000);
  ExpectRead(10, 10, 0);
  // Counted from logical position 10, not from the end of the cached block: 10 + 5 = 15.
  EXPECT_EQ(reader_.SeekArchive(SeekOrigin::kCurrent, 5), 15u);
  EXPECT_EQ(reader_.CachedCount(), 0u);
  ExpectRead(3, 3, 15);
  EXPECT_EQ(reader_.SeekArchive(SeekOrigin::kEnd, -4), 29996u);
  ExpectRead(4, 4, 29996);
  // A target before the start of the file is refused.
  EXPECT_EQ(reader_.SeekArchive(SeekOrigin::kStart, -1), platform::kSeekFailed);
}

TEST_F(ArchiveReaderTest, ZeroOrNegativeCountReadsNothing) {
  OpenPattern(100);
  uint8_t byte = 0;
  EXPECT_EQ(reader_.ReadArchive(&byte, 0), 0);
  EXPECT_EQ(reader_.ReadArchive(&byte, -5), 0);
  EXPECT_EQ(reader_.TellArchive(), 0u);
}

TEST_F(ArchiveReaderTest, ReopeningNeverServesBytesOfEarlierFile) {
  OpenPattern(100);
  ExpectRead(1, 1, 0);
  testing::WriteFile(dir_.File("other"), {0xAA, 0xBB});
  // Opened without a close in between, while 99 bytes of the pattern are still cached.
  ASSERT_TRUE(reader_.OpenArchive(dir_.File("other").c_str()));
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xAA);
  EXPECT_EQ(reader_.ReadArchiveByte(), 0xBB);
  EXPECT_EQ(reader_.ReadArchiveByte(), -1);
}

// The cache as it behaves when every tell and every emptying moves the file back and every
// fill reads 8 KiB at the logical position: what the decoder sees of the reader. The reader
// serves tells and fills from its read-ahead instead; this model pins that nothing of that
// shows.
class CacheModel {
 public:
  explicit CacheModel(uint64_t size) : size_(size) {}

  // Tries the cache first, then the direct read, then a fill. A request that the cache cannot
  // serve whole takes nothing from it: the leftover is dropped and the bytes are counted again
  // from position_, which had not moved past them.
  int32_t Read(int32_t count) {
    if (count <= 0)
      return 0;
    const auto wanted = static_cast<uint64_t>(count);
    if (wanted <= cached_) {
      Take(wanted);
      return count;
    }
    cached_ = 0;
    // Needs position_ to be no greater than size_, or the unsigned difference wraps; the seeks in
    // the test keep to that.
    const uint64_t left = size_ - position_;
    if (count >= ArchiveReader::kBypassSize) {
      const uint64_t got = std::min(wanted, left);
      position_ += got;
      return static_cast<int32_t>(got);
    }
    const uint64_t filled = std::min<uint64_t>(ArchiveReader::kCacheSize, left);
    if (filled == 0)
      return 0;
    // Near the end a fill may hold less than was asked: with 3 bytes left, a request for 4
    // delivers 3 and leaves none cached.
    const uint64_t delivered = std::min(wanted, filled);
    cached_ = filled - delivered;
    position_ += delivered;
    return static_cast<int32_t>(delivered);
  }
  uint64_t Tell() {
    cached_ = 0;
    return position_;
  }
  uint64_t SeekStart(uint64_t target) {
    cached_ = 0;
    position_ = target;
    return position_;
  }
  // The count must not exceed cached_, which is unsigned; Read checks this first, and the test
  // caps the count by the reader's own cached count.
  void Take(uint64_t count) {
    cached_ -= count;
    position_ += count;
  }
  uint64_t Position() const { return position_; }
  uint32_t Cached() const { return static_cast<uint32_t>(cached_); }

 private:
  uint64_t size_;
  uint64_t position_ = 0;
  uint64_t cached_ = 0;
};

TEST_F(ArchiveReaderTest, TellsAndFillsShowTheCacheOfAFileThatIsSeekedEachTime) {
  // Far longer than the read-ahead, so that it is read in many pieces.
  constexpr uint64_t kSize = 5 * ArchiveReader::kReadAheadSize + 12345;
  OpenPattern(kSize);
  CacheModel model(kSize);
  // A fixed seed gives the same sequence of steps on every run, so a failing step number can be
  // reproduced.
  uint32_t state = 12345;
  auto next = [&state](uint32_t bound) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are shifted out. The
    // result lies between 0 and bound - 1.
    return (state >> 8) % bound;
  };
  std::vector<uint8_t> buffer(8192);
  for (int step = 0; step < 20000; ++step) {
    // Taken before the model moves, as the position of the first byte this step should see.
    const uint64_t first = model.Position();
    switch (next(8)) {
      case 0:
      case 1: {  // the decoder's byte
        const int byte = reader_.ReadArchiveByte();
        const int32_t got = model.Read(1);
        ASSERT_EQ(byte, got == 1 ? PatternByte(first) : -1) << "step " << step;
        break;
      }
      case 2: {  // the decoder's word refill, straight from the cache
        // Zero to eight bytes, and no more than are cached; the check that ends each step has made
        // this count equal to the model's.
        const uint32_t take = std::min(reader_.CachedCount(), next(9));
        for (uint32_t i = 0; i < take; ++i)
          ASSERT_EQ(reader_.CachedBytes()[i], PatternByte(first + i)) << "step " << step;
        reader_.SkipCached(take);
        model.Take(take);
        break;
      }
      case 3:
      case 4: {  // the data path's progress
        ASSERT_EQ(reader_.TellArchive(), model.Tell()) << "step " << step;
        break;
      }
      case 5: {  // a header field or a trailer: small reads, a few large ones
        // One time in four this gives 1500 to 7499 bytes, on both sides of the bypass size and
        // within the buffer; otherwise 0 to 39, so empty requests occur too.
        const auto count = static_cast<int32_t>(next(4) == 0 ? 1500 + next(6000) : next(40));
        const int32_t got = reader_.ReadArchive(buffer.data(), count);
        ASSERT_EQ(got, model.Read(count)) << "step " << step;
        for (int32_t i = 0; i < got; ++i)
          ASSERT_EQ(buffer[static_cast<size_t>(i)], PatternByte(first + static_cast<uint64_t>(i)))
              << "step " << step;
        break;
      }
      case 6: {  // a few bytes given back, as the decoder does at the end of a stream
        if (next(16) != 0)
          break;
        // Capped by the position so that the target stays at or above zero. Even when nothing is
        // given back, the seek empties both caches.
        const uint64_t back = std::min<uint64_t>(first, next(8));
        ASSERT_EQ(reader_.SeekArchive(SeekOrigin::kStart, static_cast<int64_t>(first - back)),
                  model.SeekStart(first - back));
        break;
      }
      default: {  // now and then the start again, or somewhere near the end
        if (next(64) != 0)
          break;
        // The target can be kSize itself, where the next read must find nothing.
        const uint64_t target = next(2) == 0 ? 0 : kSize - next(20000);
        ASSERT_EQ(reader_.SeekArchive(SeekOrigin::kStart, static_cast<int64_t>(target)),
                  model.SeekStart(target));
        break;
      }
    }
    // Compared after every step, because case 2 reads the cache directly and so depends on its
    // exact size, not just on the bytes delivered.
    ASSERT_EQ(reader_.CachedCount(), model.Cached()) << "step " << step;
  }
  EXPECT_EQ(reader_.TellArchive(), model.Tell());
}

TEST_F(ArchiveReaderTest, AFillAfterATellHoldsTheCacheSizeFromTheLogicalPosition) {
  OpenPattern(30000);
  ExpectRead(100, 100, 0);
  EXPECT_EQ(reader_.TellArchive(), 100u);
  EXPECT_EQ(reader_.CachedCount(), 0u);
  // Had the old cache outlived the tell, it would end at 8192 and 8091 bytes would remain here.
  ExpectRead(1, 1, 100);
  // The same 8 KiB as a fill at 100 after a seek: the cache ends at 8292.
  EXPECT_EQ(reader_.CachedCount(), 8191u);
  ExpectRead(8191, 8191, 101);
  EXPECT_EQ(reader_.TellArchive(), 8292u);
}

struct StringCase {
  const char* what;
  std::vector<uint8_t> input;
  int32_t limit;
  std::string stored;
  // The expected return value; it is also true when the input ends before a zero is met.
  bool terminated;
  // Counts the terminating zero, though it is not part of the stored text: "abc" and its zero make
  // 4.
  uint64_t consumed;
};

class ReadArchiveStringTest : public ArchiveReaderTest,
                              public ::testing::WithParamInterface<StringCase> {};

TEST_P(ReadArchiveStringTest, StoresAtMostLimitMinusOneBytes) {
  const StringCase& c = GetParam();
  testing::WriteFile(dir_.File("s"), c.input);
  ASSERT_TRUE(reader_.OpenArchive(dir_.File("s").c_str()));
  // Filled with 'x' so that a zero found in the buffer was put there by the reader.
  std::vector<char> buffer(static_cast<size_t>(c.limit) + 1, 'x');
  EXPECT_EQ(reader_.ReadArchiveString(buffer.data(), c.limit), c.terminated);
  EXPECT_EQ(std::string(buffer.data()), c.stored);
  EXPECT_EQ(reader_.TellArchive(), c.consumed);
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The limit counts bytes read, the zero included. With limit 5, "abcd" and its zero fit exactly;
// for "abcde" the fifth byte is consumed but not stored, and the zero behind it stays unread. The
// explicit lengths keep the embedded zeros, at which a plain literal would be cut.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReadArchiveStringTest,
    ::testing::Values(StringCase{"zero within the limit is consumed",
                                 Bytes(std::string("abc\0def", 7)), 8, "abc", true, 4},
                      StringCase{"field of limit-1 bytes fits whole",
                                 Bytes(std::string("abcd\0z", 6)), 5, "abcd", true, 5},
                      StringCase{"longer field is cut after limit bytes",
                                 Bytes(std::string("abcde\0", 6)), 5, "abcd", false, 5},
                      StringCase{"end of input ends the field", Bytes("ab"), 8, "ab", true, 2},
                      StringCase{"empty input stores nothing", {}, 8, "", true, 0}),
    testing::CaseName{});

}  // namespace
}  // namespace gzfmt::gzip
