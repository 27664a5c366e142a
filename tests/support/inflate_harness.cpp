/*
 * Runs DEFLATE decoders over chosen input, records what they do, and makes test data for them.
 * InflateFixture keeps one inflater open on a temporary file for a test to drive, while Observe
 * runs a whole stream through the decoder asked for and returns an Observation. There the sink
 * collects the output, the allocator tracks the tables, and hand-overs and polls go into one call
 * log in the order they happen. Cancels, refused output and failed allocations can be set to
 * strike at a chosen count.
 */
#include "tests/support/inflate_harness.h"

#include <atomic>
#include <cstdio>
#include <random>
#include <system_error>
#include <type_traits>

#include "deflate/memory_source.h"

namespace gzfmt::testing {

bool CollectingSink::PutWindowBytes(const uint8_t* window, uint32_t count) {
  fake_.calls.push_back("PutWindowBytes(" + std::to_string(count) + ")");
  output.insert(output.end(), window, window + count);
  if (reader_ != nullptr)
    reader_->TellArchive();
  ++hand_overs;
  // Refused bytes are already in output and in the log. With refuse_after 2 the first two
  // hand-overs succeed and the third returns false; a negative value never refuses.
  return refuse_after < 0 || hand_overs <= refuse_after;
}

bool RecordingEvents::CancelRequested() {
  ++polls;
  // 0 cancels at the first poll, 2 from the third on, and a negative value never.
  const bool cancelled = cancel_after_polls >= 0 && polls > cancel_after_polls;
  log_.calls.push_back(cancelled ? "IsCancelled()=1" : "IsCancelled()=0");
  return cancelled;
}

deflate::DecodeEntry* CountingTableAllocator::Allocate(size_t entries) {
  ++allocations;
  // fail_at counts from 1, so 0 fails nothing. A failed request counts in allocations but leaves
  // sizes and live alone.
  if (allocations == fail_at)
    return nullptr;
  auto* block = new deflate::DecodeEntry[entries];
  sizes.push_back(entries);
  live.insert(block);
  return block;
}

void CountingTableAllocator::Release(deflate::DecodeEntry* block) {
  ++releases;
  // What stays in live has not been given back; Observe reports its size as tables_left.
  live.erase(block);
  delete[] block;
}

TempFile::TempFile(std::span<const uint8_t> bytes) {
  static std::atomic<uint32_t> counter{0};
  std::random_device entropy;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("gzfmt-inflate-" + std::to_string(entropy()) + "-" + std::to_string(counter++) + ".bin");
  path_ = path.string();
  std::FILE* file = std::fopen(path_.c_str(), "wb");
  if (file != nullptr) {
    if (!bytes.empty())
      std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

TempFile::~TempFile() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

InflateFixture::InflateFixture(std::span<const uint8_t> stream, std::span<const uint8_t> after,
                               std::span<const uint8_t> before) {
  std::vector<uint8_t> bytes(before.begin(), before.end());
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  bytes.insert(bytes.end(), after.begin(), after.end());
  // Offset of the first byte after the stream: 10 bytes before it and 100 of stream give 110.
  stream_end_ = before.size() + stream.size();
  file_ = std::make_unique<TempFile>(bytes);
  host.CopyServices(fake.Table());
  reader.OpenArchive(file_->Path().c_str());
  if (!before.empty())
    reader.SeekArchive(platform::SeekOrigin::kStart, static_cast<int64_t>(before.size()));
  inflater = std::make_unique<deflate::Inflater>(reader, events);
  inflater->SetTableAllocator(tables);
}

InflateFixture::~InflateFixture() {
  // The inflater was built on the reader and given the allocator, so it must go while both still
  // exist and before the archive is closed.
  inflater.reset();
  reader.CloseArchive();
}

// Decodes one stream from where the reader stands, adding a result and a flag for each block, a
// failing one included. Three good blocks add the flags 0, 0 and 1. The lists are not cleared, so
// a second call appends to them.
void InflateFixture::RunMember() {
  inflater->ResetBitState();
  uint32_t last = 0;
  deflate::BlockResult result = deflate::BlockResult::kOk;
  do {
    result = inflater->InflateBlock(sink, &last);
    block_results.push_back(result);
    last_flags.push_back(last);
  } while (result == deflate::BlockResult::kOk && last == 0);
  inflater->InflateFinish(sink);
}

namespace {

// Decodes block after block until the last one or a failure, then finishes the stream,
// noting each block's result and last-block flag.
template <typename DecoderType, typename Sink>
Observation DecodeStream(DecoderType& decoder, Sink& sink) {
  Observation seen;
  decoder.ResetBitState();
  uint32_t last = 0;
  deflate::BlockResult result = deflate::BlockResult::kOk;
  do {
    result = decoder.InflateBlock(sink, &last);
    seen.results.push_back(result);
    seen.last_flags.push_back(last);
  } while (result == deflate::BlockResult::kOk && last == 0);
  decoder.InflateFinish(sink);
  return seen;
}

template <typename DecoderType>
Observation ObserveWith(std::span<const uint8_t> file, uint64_t start,
                        const ObserveOptions& options) {
  const TempFile temp(file);
  FakeHost fake;
  fake.cancel_after_polls = options.cancel_after_polls;
  host::Host host;
  host.CopyServices(fake.Table());
  auto reader = std::make_unique<gzip::ArchiveReader>();
  reader->OpenArchive(temp.Path().c_str());
  reader->SeekArchive(platform::SeekOrigin::kStart, static_cast<int64_t>(start));
  CollectingSink sink(fake, reader.get());
  sink.refuse_after = options.sink_refuses_after;
  CountingTableAllocator tables;
  tables.fail_at = options.fail_table_allocation;
  gzip::HostDecoderEvents events(host);
  std::unique_ptr<DecoderType> decoder;
  // The reference decoder takes the host itself and no allocator, so with it tables stays empty:
  // tables_left is 0 and fail_table_allocation has no effect.
  if constexpr (std::is_same_v<DecoderType, deflate::Inflater>) {
    decoder = std::make_unique<DecoderType>(*reader, events);
    decoder->SetTableAllocator(tables);
  } else {
    decoder = std::make_unique<DecoderType>(*reader, host);
  }

  Observation seen = DecodeStream(*decoder, sink);
  // The position must be taken before the byte is read, since reading moves it on.
  seen.position_after = reader->TellArchive();
  seen.next_byte = reader->ReadArchiveByte();
  seen.input_failed = decoder->InputFailed();
  // Counted while the decoder still lives, so tables it would give back only when destroyed show
  // up here.
  seen.tables_left = tables.live.size();
  seen.output = std::move(sink.output);
  seen.calls = std::move(fake.calls);
  reader->CloseArchive();
  return seen;
}

Observation ObserveOnMemory(std::span<const uint8_t> file, uint64_t start,
                            const ObserveOptions& options) {
  deflate::MemorySource source(file);
  // Does what the seek does in ObserveWith; start must fit in 32 bits.
  source.Consume(static_cast<uint32_t>(start));
  FakeHost log;
  RecordingEvents events(log);
  events.cancel_after_polls = options.cancel_after_polls;
  CollectingSink sink(log);
  sink.refuse_after = options.sink_refuses_after;
  CountingTableAllocator tables;
  tables.fail_at = options.fail_table_allocation;
  auto decoder = std::make_unique<deflate::Inflater>(source, events);
  decoder->SetTableAllocator(tables);

  Observation seen = DecodeStream(*decoder, sink);
  seen.position_after = source.Position();
  seen.next_byte = source.ReadByte();
  seen.input_failed = decoder->InputFailed();
  seen.tables_left = tables.live.size();
  seen.output = std::move(sink.output);
  seen.calls = std::move(log.calls);
  return seen;
}

}  // namespace

Observation Observe(Decoder decoder, std::span<const uint8_t> file, uint64_t start,
                    const ObserveOptions& options) {
  switch (decoder) {
    case Decoder::kInflater:
      return ObserveWith<deflate::Inflater>(file, start, options);
    case Decoder::kReference:
      return ObserveWith<ReferenceInflater>(file, start, options);
    case Decoder::kInflaterOnMemory:
      break;
  }
  return ObserveOnMemory(file, start, options);
}

std::vector<uint8_t> TextLike(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the",     "decoder", "window",  "block", "of",    "and",    "a",       "stream",
      "archive", "host",    "returns", "bytes", "to",    "in",     "length",  "distance",
      "code",    "table",   "is",      "when",  "each",  "input",  "output",  "gzip",
      "tar",     "entry",   "file",    "with",  "for",   "that",   "symbol",  "literal",
      "Huffman", "bit",     "buffer",  "count", "extra", "header", "trailer", "CRC-32"};
  TestRandom random(seed);
  // A skewed choice of words: the first ones are far more frequent.
  std::vector<uint8_t> text;
  text.reserve(size + 16);
  size_t sentence = 0;
  while (text.size() < size) {
    const uint32_t pick = random() % 40;
    // Picks 0 to 19 fold onto the first 8 words, so picks 3, 11 and 19 all give "block"; 20 to 31
    // move down to words 8 to 19, and 32 to 39 stay as they are.
    const uint32_t index = pick < 20 ? pick % 8 : pick < 32 ? pick - 12 : pick;
    const char* word = kWords[index % 40];
    if (sentence == 0 && *word >= 'a' && *word <= 'z') {
      text.push_back(static_cast<uint8_t>(*word - 'a' + 'A'));
      ++word;
    }
    while (*word != '\0')
      text.push_back(static_cast<uint8_t>(*word++));
    ++sentence;
    // A new limit of 6 to 15 is drawn after each word, so a full sentence has 7 to 16 words.
    if (sentence > 6 + random() % 10) {
      text.push_back('.');
      text.push_back(random() % 5 == 0 ? '\n' : ' ');
      sentence = 0;
    } else {
      text.push_back(' ');
    }
  }
  // The last word may run over by up to 9 bytes, which the 16 spare bytes reserved above cover.
  text.resize(size);
  return text;
}

std::vector<uint8_t> BinaryLike(size_t size, uint32_t seed) {
  // Records of little-endian numbers with small steps, opcode-like bytes, zero padding
  // and repeated name strings: the mix that object files show.
  TestRandom random(seed);
  std::vector<uint8_t> data;
  data.reserve(size + 64);
  uint32_t address = 0x401000;
  while (data.size() < size) {
    switch (random() % 4) {
      case 0:
        // Steps of 0 to 63 leave the upper bytes mostly unchanged, so the four-byte records
        // resemble each other.
        address += random() % 64;
        for (int i = 0; i < 4; ++i)
          data.push_back(static_cast<uint8_t>(address >> (8 * i)));
        break;
      case 1: {
        static const uint8_t kOps[] = {0x48, 0x89, 0xE5, 0x8B, 0x45, 0xFC, 0xC3, 0x55, 0xE8, 0x0F};
        const uint32_t n = 1 + random() % 6;
        for (uint32_t i = 0; i < n; ++i)
          data.push_back(kOps[random() % sizeof(kOps)]);
        break;
      }
      case 2:
        data.insert(data.end(), random() % 24, 0);
        break;
      default: {
        static const char* const kNames[] = {"_ZN5gzfmt4gzip8Inflater",
                                             "memcpy",
                                             "__libc_start",
                                             ".text",
                                             ".rodata",
                                             "InflateBlock"};
        const char* name = kNames[random() % 6];
        while (*name != '\0')
          data.push_back(static_cast<uint8_t>(*name++));
        data.push_back(0);
        break;
      }
    }
  }
  // A turn adds at most 24 bytes, the longest name with its zero, so the overrun fits in the 64
  // spare bytes.
  data.resize(size);
  return data;
}

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  TestRandom random(seed);
  std::vector<uint8_t> data(size);
  for (uint8_t& byte : data)
    byte = static_cast<uint8_t>(random());
  return data;
}

std::vector<uint8_t> LongRuns(size_t size, uint32_t seed) {
  TestRandom random(seed);
  std::vector<uint8_t> data;
  data.reserve(size);
  while (data.size() < size) {
    // About one run in three draws its byte, the others are 'x'. Neighbouring runs of the same
    // byte join, so a stretch can be longer than the 2000 bytes of a single run.
    const auto byte = static_cast<uint8_t>(random() % 3 == 0 ? random() : 'x');
    const size_t run = 1 + random() % 2000;
    data.insert(data.end(), run, byte);
  }
  data.resize(size);
  return data;
}

}  // namespace gzfmt::testing
