// The decoded-data path: 2 KiB chunks with one CRC update, one progress report and (plain
// mode) one data-hook call each; the tar-mode stream buffer with lazy decoding,
// compaction, skipping, draining and its bound on memory.
#include "gzip/decoded_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "deflate/inflater.h"
#include "gzip/gzip_header.h"
#include "gzip/host_decoder_events.h"
#include "host/records.h"
#include "tests/support/deflate_bit_writer.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zlib_reference.h"

namespace gzfmt::gzip {
namespace {

using testing::FakeHost;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed = 1) {
  std::vector<uint8_t> data(size);
  uint32_t x = seed;
  for (auto& byte : data) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(x >> 16);
  }
  return data;
}

uint32_t Crc32(const std::vector<uint8_t>& data) {
  return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// Raw DEFLATE of data as stored blocks of at most block_size bytes each.
std::vector<uint8_t> StoredBlocks(const std::vector<uint8_t>& data, size_t block_size) {
  testing::DeflateBitWriter bits;
  for (size_t offset = 0; offset < data.size(); offset += block_size) {
    const size_t length = std::min(block_size, data.size() - offset);
    bits.StoredBlock(offset + length == data.size(),
                     std::span<const uint8_t>(data).subspan(offset, length));
  }
  return bits.Bytes();
}

// One final fixed-code block: a zero byte, then matches of 258 at distance 1, so that a
// few hundred KiB of input decode to `matches` * 258 + 1 zero bytes in a single block.
std::vector<uint8_t> ZeroRunBlock(uint32_t matches) {
  testing::DeflateBitWriter bits;
  bits.BlockHeader(true, 1);
  bits.FixedLiteral(0);
  for (uint32_t i = 0; i < matches; ++i)
    bits.FixedMatch(258, 1);
  bits.FixedEnd();
  return bits.Bytes();
}

// A gzip member around given DEFLATE data of payload.
std::vector<uint8_t> Member(const std::vector<uint8_t>& deflate,
                            const std::vector<uint8_t>& payload) {
  testing::GzipMember member;
  std::vector<uint8_t> out = member.Header();
  out.insert(out.end(), deflate.begin(), deflate.end());
  const uint32_t crc = Crc32(payload);
  const auto size = static_cast<uint32_t>(payload.size());
  for (const uint32_t field : {crc, size}) {
    for (int shift = 0; shift < 32; shift += 8)
      out.push_back(static_cast<uint8_t>(field >> shift));
  }
  return out;
}

// What zlib decodes of a gzip file before its input runs out or its data goes bad.
std::vector<uint8_t> ZlibDecodedPrefix(const std::vector<uint8_t>& gzip_file) {
  return testing::ZlibInflate(gzip_file, testing::kZlibGzip).bytes;
}

// Text with repeats, so that zlib writes coded blocks full of matches.
std::vector<uint8_t> TextWithRepeats(size_t size) {
  static constexpr const char* kWords[] = {"stream ", "block ",  "window ", "archive ",
                                           "entry\n", "header ", "data "};
  std::vector<uint8_t> text;
  uint32_t x = 5;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* word = kWords[(x >> 16) % std::size(kWords)];
    text.insert(text.end(), word, word + std::strlen(word));
  }
  text.resize(size);
  return text;
}

// A gzip member of payload made by zlib, with a stored name when one is given.
// size bytes that Open takes for gzip (the magic and nothing more), for tests that only
// need an open archive of that size.
std::vector<uint8_t> MagicFile(size_t size) {
  std::vector<uint8_t> bytes(size, 0);
  bytes[0] = 0x1F;
  bytes[1] = 0x8B;
  return bytes;
}

std::vector<uint8_t> Gzip(const std::vector<uint8_t>& payload, const char* name = nullptr) {
  testing::GzipMember member;
  member.payload = payload;
  if (name != nullptr) {
    member.has_name = true;
    member.name = name;
  }
  return member.Build();
}

// The stream as the plug-in wires it: the gzip header, a decoder, the stream.
class DecodedStreamTest : public ::testing::Test {
 protected:
  DecodedStreamTest() { host_.CopyServices(fake_.Table()); }

  void OpenArchive(const std::vector<uint8_t>& bytes, const std::string& name) {
    path_ = dir_.File(name);
    testing::WriteFile(path_, bytes);
    ASSERT_TRUE(reader_.OpenArchive(path_.c_str()));
  }
  // A compressed tar's stream, started as a tar listing starts it and ready to read; the
  // calls so far are dropped.
  void OpenStream(const std::vector<uint8_t>& bytes) {
    OpenArchive(bytes, "s.tar.gz");
    stream_.ResetStream();
    fake_.calls.clear();
  }
  // What closing the listing does to the stream and the archive.
  void CloseStream() {
    stream_.DrainStream();
    reader_.CloseArchive();
  }

  std::vector<uint8_t> Read(uint32_t len, bool* error = nullptr) {
    std::vector<uint8_t> out(len);
    out.resize(stream_.ReadStream(out.data(), len, error));
    return out;
  }

  size_t CallCount(const char* name) const { return fake_.CallsNamed({name}).size(); }

  FakeHost fake_;
  testing::TempDir dir_;
  host::Host host_;
  ArchiveReader reader_;
  GzipHeader header_{reader_, host_};
  HostDecoderEvents events_{host_};
  deflate::Inflater inflater_{reader_, events_};
  DecodedStream stream_{host_, reader_, inflater_, header_};
  std::string path_;
};

// --- Chunks ---------------------------------------------------------------------------

TEST_F(DecodedStreamTest, FullWindowMakesSixteenChunksWithOneOfEachCall) {
  OpenArchive(MagicFile(5000), "plain.gz");
  fake_.calls.clear();
  platform::OutputFile out;
  ASSERT_TRUE(out.Open(dir_.File("out.bin").c_str()));
  stream_.SetOutput(&out);
  stream_.SetRunningCrc(0xFFFFFFFF);
  const std::vector<uint8_t> window = Pattern(deflate::Inflater::kWindowSize);
  stream_.PutWindowBytes(window.data(), deflate::Inflater::kWindowSize);

  std::vector<std::string> expected;
  for (int i = 0; i < 16; ++i) {
    expected.insert(expected.end(), {"UpdateCrc(2048)", "ShowProgress(0,4)",
                                     "ShowProgress64(0,5000)", "ReceiveData(2048)"});
  }
  EXPECT_EQ(fake_.calls, expected);
  EXPECT_EQ(~stream_.RunningCrc(), Crc32(window));
  EXPECT_EQ(fake_.received, window);
  // The chunk is empty: a flush now calls nothing.
  stream_.FlushChunk();
  EXPECT_EQ(fake_.calls.size(), expected.size());
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(testing::ReadFile(dir_.File("out.bin")), window);
  EXPECT_EQ(stream_.Held(), 0u) << "plain mode keeps nothing in the stream buffer";
}

TEST_F(DecodedStreamTest, PartialWindowLeavesTheRestWaitingInTheChunk) {
  OpenArchive(MagicFile(100), "plain.gz");
  fake_.calls.clear();
  stream_.SetRunningCrc(0xFFFFFFFF);
  const std::vector<uint8_t> bytes = Pattern(5000);
  stream_.PutWindowBytes(bytes.data(), 5000);
  EXPECT_EQ(fake_.CallsNamed({"UpdateCrc", "ReceiveData"}),
            (std::vector<std::string>{"UpdateCrc(2048)", "ReceiveData(2048)", "UpdateCrc(2048)",
                                      "ReceiveData(2048)"}));
  stream_.FlushChunk();
  EXPECT_EQ(fake_.calls.back(), "ReceiveData(904)");
  EXPECT_EQ(fake_.received, bytes);
  EXPECT_EQ(~stream_.RunningCrc(), Crc32(bytes));
}

TEST_F(DecodedStreamTest, FlushOfAnEmptyChunkCallsNothing) {
  OpenArchive(MagicFile(100), "plain.gz");
  fake_.calls.clear();
  stream_.SetRunningCrc(0x12345678);
  stream_.FlushChunk();
  stream_.PutWindowBytes(nullptr, 0);
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_EQ(stream_.RunningCrc(), 0x12345678u);
}

TEST_F(DecodedStreamTest, ProgressOfASmallArchiveIsZeroKibButExactInBytes) {
  OpenArchive(MagicFile(1023), "plain.gz");
  reader_.SeekArchive(platform::SeekOrigin::kStart, 700);
  fake_.calls.clear();
  const uint8_t byte = 7;
  stream_.PutWindowBytes(&byte, 1);
  stream_.FlushChunk();
  EXPECT_EQ(fake_.CallsNamed({"ShowProgress", "ShowProgress64"}),
            (std::vector<std::string>{"ShowProgress(0,0)", "ShowProgress64(700,1023)"}));
}

TEST_F(DecodedStreamTest, OptionalSlotsLeftEmptyAreNotCalled) {
  fake_.provide_receive_data = false;
  fake_.provide_progress64 = false;
  host_.CopyServices(fake_.Table());
  OpenArchive(MagicFile(100), "plain.gz");
  fake_.calls.clear();
  const std::vector<uint8_t> bytes = Pattern(3000);
  stream_.PutWindowBytes(bytes.data(), 3000);
  stream_.FlushChunk();
  EXPECT_EQ(fake_.calls, (std::vector<std::string>{"UpdateCrc(2048)", "ShowProgress(0,0)",
                                                   "UpdateCrc(952)", "ShowProgress(0,0)"}));
}

// --- The tar-mode stream --------------------------------------------------------------

TEST_F(DecodedStreamTest, TarModeBuffersChunksAndPassesNothingToOutputOrHook) {
  const std::vector<uint8_t> data = Pattern(300000);
  OpenStream(Gzip(data));
  platform::OutputFile out;
  ASSERT_TRUE(out.Open(dir_.File("untouched.bin").c_str()));
  stream_.SetOutput(&out);
  stream_.SetRunningCrc(0xFFFFFFFF);

  std::vector<uint8_t> got;
  for (uint32_t len : {1u, 511u, 512u, 70000u, 1u, 300000u, 100u}) {
    const std::vector<uint8_t> piece = Read(len);
    got.insert(got.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(got, data);
  EXPECT_TRUE(stream_.Ended());
  EXPECT_EQ(stream_.Position(), data.size());
  EXPECT_EQ(~stream_.RunningCrc(), Crc32(data));
  EXPECT_EQ(CallCount("ReceiveData"), 0u);
  EXPECT_GT(CallCount("UpdateCrc"), 0u);
  ASSERT_TRUE(out.Close());
  EXPECT_TRUE(testing::ReadFile(dir_.File("untouched.bin")).empty());
  EXPECT_TRUE(Read(10).empty()) << "an ended stream has nothing more";
}

TEST_F(DecodedStreamTest, ReadDecodesOnlyTheBlocksItNeeds) {
  // Stored blocks of 10000 bytes: the first window (32 KiB) is handed over inside the
  // fourth block, so one byte needs four blocks and sixteen chunks, not the whole file.
  const std::vector<uint8_t> data = Pattern(400000);
  OpenStream(Member(StoredBlocks(data, 10000), data));
  EXPECT_EQ(Read(1), std::vector<uint8_t>{data[0]});
  EXPECT_EQ(CallCount("UpdateCrc"), 16u);
  EXPECT_FALSE(stream_.Ended());
  EXPECT_EQ(Read(0).size(), 0u);
  EXPECT_EQ(CallCount("UpdateCrc"), 16u) << "a read of 0 decodes nothing";
  // The rest of the window's worth is served from the buffer without decoding.
  EXPECT_EQ(Read(32767).size(), 32767u);
  EXPECT_EQ(CallCount("UpdateCrc"), 16u);
}

TEST_F(DecodedStreamTest, CompactsOnlyOnceMoreThan128KibWereConsumed) {
  const std::vector<uint8_t> data = Pattern(400000);
  OpenStream(Member(StoredBlocks(data, 65535), data));
  std::vector<uint8_t> got = Read(131072);
  const uint32_t held = stream_.Held();
  ASSERT_GE(held, 131072u);
  EXPECT_EQ(Read(0).size(), 0u);
  EXPECT_EQ(stream_.Held(), held) << "exactly 128 KiB consumed stays in the buffer";
  const std::vector<uint8_t> one = Read(1);
  EXPECT_EQ(stream_.Held(), held - 131073u) << "one more consumed byte compacts";
  got.insert(got.end(), one.begin(), one.end());
  const std::vector<uint8_t> rest = Read(1000000);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, data);
}

TEST_F(DecodedStreamTest, SkipsForwardAndRefusesToGoBack) {
  const std::vector<uint8_t> data = Pattern(100000);
  OpenStream(Gzip(data));
  EXPECT_EQ(stream_.SkipStreamTo(0), DecodedStream::SkipResult::kReached);
  EXPECT_EQ(CallCount("UpdateCrc"), 0u) << "a skip to the position reads nothing";
  EXPECT_EQ(stream_.SkipStreamTo(50001), DecodedStream::SkipResult::kReached);
  EXPECT_EQ(stream_.Position(), 50001u);
  EXPECT_EQ(Read(3), std::vector<uint8_t>(data.begin() + 50001, data.begin() + 50004));
  EXPECT_EQ(stream_.SkipStreamTo(50000), DecodedStream::SkipResult::kFailed);
  EXPECT_EQ(stream_.Position(), 50004u) << "a refused skip consumes nothing";
  EXPECT_EQ(stream_.SkipStreamTo(1u << 20), DecodedStream::SkipResult::kEnded);
  EXPECT_EQ(stream_.Position(), data.size()) << "the stream stands at its end";
}

TEST_F(DecodedStreamTest, DrainRunsToTheTrailerAndReleasesTheBuffer) {
  const std::vector<uint8_t> data = Pattern(250000);
  OpenStream(Gzip(data));
  stream_.SetRunningCrc(0xFFFFFFFF);
  ASSERT_EQ(Read(512).size(), 512u);
  stream_.DrainStream();
  EXPECT_TRUE(stream_.Ended());
  EXPECT_EQ(stream_.Held(), 0u);
  // The whole stream went through the CRC, and the stream read the trailer that matched it,
  // to the end of the file.
  EXPECT_EQ(~stream_.RunningCrc(), Crc32(data));
  EXPECT_TRUE(stream_.Intact());
  EXPECT_EQ(reader_.TellArchive(), reader_.ArchiveSize());
  const size_t calls = fake_.calls.size();
  stream_.DrainStream();
  EXPECT_EQ(fake_.calls.size(), calls) << "a second drain does nothing";
}

TEST_F(DecodedStreamTest, DrainRightAfterResetDecodesNothing) {
  const std::vector<uint8_t> data = Pattern(100000);
  OpenStream(Gzip(data));
  const uint64_t start = reader_.TellArchive();
  stream_.DrainStream();
  EXPECT_TRUE(fake_.calls.empty());
  EXPECT_EQ(reader_.TellArchive(), start);
}

TEST_F(DecodedStreamTest, ResetAfterTheHeaderWasReadStartsAgainAtTheFirstMember) {
  const std::vector<uint8_t> data = Pattern(90000);
  OpenStream(testing::Concat({Gzip(data, "first"), Gzip({1, 2}, "second")}));
  ASSERT_EQ(Read(70000).size(), 70000u);
  stream_.ResetStream();
  EXPECT_EQ(stream_.Position(), 0u);
  EXPECT_EQ(Read(200000), testing::Concat({data, {1, 2}})) << "both members, from the start";
}

TEST_F(DecodedStreamTest, ResetReadsTheMemberHeaderAndTheHostComputesItsCrc) {
  // Every optional part, so that the stream starts only behind all of them.
  testing::GzipMember member;
  member.has_extra = true;
  member.extra.assign(300, 0x11);
  member.has_name = true;
  member.name = std::string(1500, 'n');
  member.has_comment = true;
  member.comment = "a comment";
  member.header_crc = true;
  member.payload = Pattern(70000);
  const std::vector<uint8_t> header = member.Header();
  OpenArchive(member.Build(), "s.tar.gz");
  fake_.calls.clear();
  stream_.ResetStream();
  // The header CRC covers every header byte before it, in the pieces the header reads.
  size_t crc_bytes = 0;
  for (const std::string& call : fake_.calls) {
    ASSERT_EQ(call.rfind("UpdateCrc(", 0), 0u) << call;
    crc_bytes += std::stoul(call.substr(call.find('(') + 1));
  }
  EXPECT_EQ(crc_bytes, header.size() - 2);
  EXPECT_EQ(reader_.TellArchive(), header.size()) << "the stream starts at the DEFLATE data";
  EXPECT_FALSE(reader_.HeaderPending());
  stream_.SetRunningCrc(0xFFFFFFFF);
  EXPECT_EQ(Read(100000), member.payload);
  EXPECT_EQ(~stream_.RunningCrc(), Crc32(member.payload));
}

TEST_F(DecodedStreamTest, DamagedBlockRaisesTheErrorWithoutEndingTheStream) {
  // A stored block whose NLEN is not the complement of LEN.
  const std::vector<uint8_t> deflate = {0x00, 0x05, 0x00, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e'};
  OpenStream(Member(deflate, {'a', 'b', 'c', 'd', 'e'}));
  bool error = false;
  EXPECT_TRUE(Read(10, &error).empty());
  EXPECT_TRUE(error);
  EXPECT_FALSE(stream_.Ended());
  EXPECT_TRUE(fake_.Errors().empty()) << "damage shows as a CRC mismatch, not a message";
}

TEST_F(DecodedStreamTest, InputCutShortRaisesTheErrorAtEveryRead) {
  const std::vector<uint8_t> data = Pattern(200000);
  std::vector<uint8_t> bytes = Gzip(data);
  bytes.resize(bytes.size() / 2);
  OpenStream(bytes);
  bool error = false;
  const std::vector<uint8_t> got = Read(300000, &error);
  EXPECT_TRUE(error);
  EXPECT_LT(got.size(), data.size());
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(13,null)"});
  Read(10, &error);
  EXPECT_TRUE(error) << "the failed input stays failed until the next reset";
  EXPECT_EQ(fake_.Errors().size(), 1u);
  EXPECT_EQ(stream_.SkipStreamTo(stream_.Position() + 1), DecodedStream::SkipResult::kFailed);
}

// After a failure the stream still serves what was decoded before it: every read that
// gets all it asks for succeeds without the error, and the first one that comes up short
// raises it. Read in pieces that do not divide the sizes involved.
struct FailureCase {
  const char* what;
  std::vector<uint8_t> archive;
  std::vector<uint8_t> intact;  // what the stream must deliver before the error
  uint32_t held_limit = DecodedStream::kMaxHeld;
};

TEST_F(DecodedStreamTest, ServesWhatWasDecodedBeforeAFailureThenRaisesTheError) {
  const std::vector<uint8_t> stored = Pattern(100000);
  std::vector<uint8_t> stored_cut = Member(StoredBlocks(stored, 65535), stored);
  // Ten header bytes, five of the block header and lengths, then 40000 stored bytes.
  stored_cut.resize(10 + 5 + 40000);
  const std::vector<uint8_t> text = TextWithRepeats(400000);
  std::vector<uint8_t> coded_cut = Gzip(text);
  coded_cut.resize(coded_cut.size() * 6 / 10);
  constexpr uint32_t kZeros = 600000;
  const FailureCase cases[] = {
      {"stored block cut short", stored_cut,
       std::vector<uint8_t>(stored.begin(), stored.begin() + 40000)},
      {"coded blocks cut short", coded_cut, ZlibDecodedPrefix(coded_cut)},
      {"block too large for the buffer",
       Member(ZeroRunBlock(kZeros / 258), std::vector<uint8_t>(kZeros / 258 * 258 + 1, 0)),
       std::vector<uint8_t>(8 * deflate::Inflater::kWindowSize, 0),
       8 * deflate::Inflater::kWindowSize},
  };
  for (const FailureCase& c : cases) {
    OpenStream(c.archive);
    stream_.SetHeldLimit(c.held_limit);
    std::vector<uint8_t> got;
    bool error = false;
    for (;;) {
      const std::vector<uint8_t> piece = Read(4000, &error);
      got.insert(got.end(), piece.begin(), piece.end());
      if (piece.size() < 4000)
        break;
      ASSERT_FALSE(error) << c.what << ": a full read at " << got.size();
    }
    EXPECT_TRUE(error) << c.what << ": the short read";
    EXPECT_EQ(got.size(), c.intact.size()) << c.what;
    EXPECT_TRUE(got == c.intact) << c.what;
    EXPECT_TRUE(stream_.Ended()) << c.what;
    EXPECT_TRUE(Read(1, &error).empty()) << c.what;
    EXPECT_TRUE(error) << c.what;
    EXPECT_EQ(stream_.SkipStreamTo(stream_.Position() + 1), DecodedStream::SkipResult::kFailed)
        << c.what;
    CloseStream();
  }
}

TEST_F(DecodedStreamTest, BlockTooLargeForTheBufferEndsTheStreamWithOneReport) {
  // One block that decodes to 65 MiB: more than any real encoder puts in a block.
  constexpr uint32_t kMatches = (65u << 20) / 258;
  const std::vector<uint8_t> payload(kMatches * 258u + 1u, 0);
  OpenStream(Member(ZeroRunBlock(kMatches), payload));
  // The bytes held before the chunk that did not fit are intact and served; the read
  // that needs more than they hold gets the rest of them and the error.
  bool error = true;
  EXPECT_EQ(Read(1, &error), std::vector<uint8_t>{0});
  EXPECT_FALSE(error);
  EXPECT_TRUE(stream_.Ended());
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(5,null)"});
  EXPECT_EQ(stream_.Held(), DecodedStream::kMaxHeld);
  EXPECT_EQ(stream_.SkipStreamTo(1000), DecodedStream::SkipResult::kReached);
  EXPECT_EQ(stream_.Position(), 1000u);
  EXPECT_EQ(Read(DecodedStream::kMaxHeld, &error).size(), DecodedStream::kMaxHeld - 1000);
  EXPECT_TRUE(error);
  EXPECT_TRUE(Read(1, &error).empty()) << "nothing more is served";
  EXPECT_TRUE(error);
  EXPECT_EQ(stream_.SkipStreamTo(stream_.Position() + 10), DecodedStream::SkipResult::kFailed);
  stream_.DrainStream();
  EXPECT_EQ(stream_.Held(), 0u);
  EXPECT_EQ(fake_.Errors().size(), 1u);
}

TEST_F(DecodedStreamTest, DecoderStopsAtTheHandOverWhereTheBufferFailed) {
  // With the bound lowered to eight windows, a block of 8 MiB fails to fit at its ninth
  // window: the decoder stops there instead of working through the rest of the block.
  constexpr uint32_t kLimit = 8 * deflate::Inflater::kWindowSize;
  constexpr uint32_t kMatches = (8u << 20) / 258;
  const std::vector<uint8_t> block = ZeroRunBlock(kMatches);
  OpenStream(Member(block, std::vector<uint8_t>(kMatches * 258u + 1u, 0)));
  stream_.SetHeldLimit(kLimit);
  const uint64_t start = reader_.TellArchive();
  bool error = false;
  EXPECT_EQ(Read(kLimit + 1, &error).size(), kLimit) << "what the buffer held is served";
  EXPECT_TRUE(error);
  EXPECT_TRUE(stream_.Ended());
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(5,null)"});
  EXPECT_EQ(CallCount("IsCancelled"), kLimit / deflate::Inflater::kWindowSize + 1)
      << "one poll per hand-over, the failed one the last";
  EXPECT_LT(reader_.TellArchive() - start, block.size() / 10) << "most of the block is not read";
}

TEST_F(DecodedStreamTest, BlockJustInsideTheBoundIsServedWhole) {
  // 32 MiB in one block: the buffer grows by quarters and keeps every byte.
  constexpr uint32_t kMatches = (32u << 20) / 258;
  OpenStream(Member(ZeroRunBlock(kMatches), std::vector<uint8_t>(kMatches * 258u + 1u, 0)));
  stream_.SetRunningCrc(0xFFFFFFFF);
  bool error = false;
  const std::vector<uint8_t> got = Read(kMatches * 258u + 100u, &error);
  EXPECT_FALSE(error);
  EXPECT_EQ(got.size(), kMatches * 258u + 1u);
  EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(fake_.Errors().empty());
}

// --- Members ----------------------------------------------------------------------------

// A member's bytes with one byte of its trailer changed: at offset 0 to 3 the CRC-32, at
// 4 to 7 ISIZE.
std::vector<uint8_t> WithTrailerByteChanged(std::vector<uint8_t> member, size_t trailer_offset) {
  member[member.size() - 8 + trailer_offset] ^= 0x01;
  return member;
}

// A member with a stored name and a header CRC, wrong when error is not 0.
std::vector<uint8_t> GzipWithHeaderCrc(const std::vector<uint8_t>& payload, uint16_t error = 0) {
  testing::GzipMember member;
  member.has_name = true;
  member.name = "piece";
  member.header_crc = true;
  member.header_crc_error = error;
  member.payload = payload;
  return member.Build();
}

// Reads the stream in pieces of 5000 bytes up to the first short read; whether that one
// raised the error.
std::vector<uint8_t> ReadToTheEnd(DecodedStream& stream, bool* error) {
  std::vector<uint8_t> got;
  for (;;) {
    std::vector<uint8_t> piece(5000);
    piece.resize(stream.ReadStream(piece.data(), 5000, error));
    got.insert(got.end(), piece.begin(), piece.end());
    if (piece.size() < 5000)
      return got;
  }
}

TEST_F(DecodedStreamTest, GoesOnIntoEveryMemberWithNoChunkAcrossTheirBoundaries) {
  const std::vector<uint8_t> first = Pattern(3000, 1);
  const std::vector<uint8_t> second = TextWithRepeats(70000);
  const std::vector<uint8_t> third = Pattern(5000, 3);
  // An empty member between two, and a later one with a name and a header CRC.
  OpenStream(
      testing::Concat({Gzip(first), Gzip({}), Gzip(second, "second"), GzipWithHeaderCrc(third)}));
  bool error = false;
  EXPECT_EQ(ReadToTheEnd(stream_, &error), testing::Concat({first, second, third}));
  EXPECT_FALSE(error);
  EXPECT_TRUE(stream_.Ended());
  EXPECT_TRUE(stream_.Intact());
  EXPECT_FALSE(stream_.HeaderDamaged());
  EXPECT_EQ(stream_.Position(), first.size() + second.size() + third.size());
  EXPECT_EQ(~stream_.RunningCrc(), Crc32(third)) << "each member's CRC starts afresh";
  EXPECT_TRUE(fake_.Errors().empty());

  // Each member's last chunk is delivered before the next member starts: the data's
  // chunks add up to each member's end. (The third member's header CRC is the one
  // UpdateCrc call over its header up to the CRC field: ten fixed bytes and the name.)
  const size_t header_crc_bytes = 10 + sizeof("piece");
  std::vector<size_t> ends;
  size_t total = 0;
  for (const std::string& call : fake_.CallsNamed({"UpdateCrc"})) {
    const size_t count = std::stoul(call.substr(call.find('(') + 1));
    if (count == header_crc_bytes)
      continue;
    total += count;
    ends.push_back(total);
  }
  for (const size_t boundary : {first.size(), first.size() + second.size()})
    EXPECT_NE(std::find(ends.begin(), ends.end(), boundary), ends.end()) << boundary;
  EXPECT_EQ(total, first.size() + second.size() + third.size());
}

// Each member is checked against its own trailer; a mismatch in any of them leaves the
// stream whole but not intact. A damaged header ends the stream in front of its member.
struct MemberCase {
  const char* what;
  std::vector<uint8_t> archive;
  std::vector<uint8_t> served;  // what the stream delivers before its end
  bool error;                   // whether the short read at the end raises the error
  bool members_matched;
  bool header_damaged;
};

TEST_F(DecodedStreamTest, ChecksEveryMemberAgainstItsOwnTrailer) {
  const std::vector<uint8_t> a = Pattern(9000, 4);
  const std::vector<uint8_t> b = TextWithRepeats(40000);
  const std::vector<uint8_t> ab = testing::Concat({a, b});
  const std::vector<uint8_t> trailing_garbage = {'n', 'o', 't', ' ', 'g', 'z', 'i', 'p', 0, 0};
  const MemberCase cases[] = {
      {"two intact members", testing::Concat({Gzip(a), Gzip(b)}), ab, false, true, false},
      {"bytes after the last member that are no header",
       testing::Concat({Gzip(a), Gzip(b), trailing_garbage}), ab, false, true, false},
      {"wrong ISIZE in the second member",
       testing::Concat({Gzip(a), WithTrailerByteChanged(Gzip(b), 4)}), ab, false, false, false},
      {"wrong ISIZE in the last byte of the file",
       testing::Concat({Gzip(a), WithTrailerByteChanged(Gzip(b), 7)}), ab, false, false, false},
      {"wrong CRC in the first of two",
       testing::Concat({WithTrailerByteChanged(Gzip(a), 0), Gzip(b)}), ab, false, false, false},
      {"second trailer cut short",
       [&] {
         std::vector<uint8_t> bytes = testing::Concat({Gzip(a), Gzip(b)});
         bytes.resize(bytes.size() - 2);
         return bytes;
       }(),
       ab, false, false, false},
      {"bad header CRC in the second member",
       testing::Concat({Gzip(a), GzipWithHeaderCrc(b, 0x0100)}), a, true, true, true},
      {"bad header CRC in the first member",
       testing::Concat({GzipWithHeaderCrc(a, 0x0001), Gzip(b)}),
       {},
       true,
       true,
       true},
  };
  for (const MemberCase& c : cases) {
    SCOPED_TRACE(c.what);
    OpenStream(c.archive);
    bool error = false;
    const std::vector<uint8_t> got = ReadToTheEnd(stream_, &error);
    EXPECT_EQ(got.size(), c.served.size());
    EXPECT_TRUE(got == c.served);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(stream_.Ended());
    EXPECT_EQ(stream_.MembersMatched(), c.members_matched);
    EXPECT_EQ(stream_.HeaderDamaged(), c.header_damaged);
    EXPECT_EQ(stream_.Intact(), c.members_matched && !c.header_damaged);
    EXPECT_FALSE(stream_.FailureReported());
    EXPECT_TRUE(fake_.Errors().empty()) << "the stream reports none of these itself";
    CloseStream();
  }
}

// Input that fails in a later member: the stream serves every byte of the members before
// it and what that member decoded before the failure, as zlib decodes it, and no more.
TEST_F(DecodedStreamTest, InputCutInALaterMemberServesWhatCameBeforeTheCut) {
  const std::vector<uint8_t> a = TextWithRepeats(150000);
  const std::vector<uint8_t> b = Pattern(200000, 5);
  std::vector<uint8_t> b_cut = Gzip(b);
  b_cut.resize(b_cut.size() / 2);
  OpenStream(testing::Concat({Gzip(a), Gzip({}), b_cut}));
  bool error = false;
  const std::vector<uint8_t> got = ReadToTheEnd(stream_, &error);
  const std::vector<uint8_t> expected = testing::Concat({a, ZlibDecodedPrefix(b_cut)});
  EXPECT_TRUE(error);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(stream_.FailureReported());
  EXPECT_FALSE(stream_.Intact());
  EXPECT_EQ(fake_.Errors(), std::vector<std::string>{"ShowError(13,null)"});
}

}  // namespace
}  // namespace gzfmt::gzip
