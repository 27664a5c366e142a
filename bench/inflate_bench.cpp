// Decoding throughput of the plug-in's inflater beside zlib's inflate, on the same gzip
// files in the same run. For each file given on the command line:
//   - gzfmt: the Inflater decodes the member's DEFLATE data from the file through the
//     ArchiveReader (the plug-in's own path: 8 KiB cache, 32 KiB window hand-overs to a
//     sink that only counts);
//   - zlib (32 KiB): inflate() on the file's bytes in memory, output into one 32 KiB buffer
//     again and again, as the plug-in hands out its window;
//   - zlib (whole): inflate() in one call into a buffer that holds the whole output, zlib's
//     fastest way of working.
// Each is run several times, alternating; the best time counts. Throughput is MB/s of
// decoded output (1 MB = 10^6 bytes). Before timing, the decoded data of gzfmt and zlib are
// compared by CRC-32 and size.
//
// Usage: inflate_bench [--runs N] file.gz...
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "deflate/inflater.h"
#include "gzip/archive_reader.h"
#include "gzip/host_decoder_events.h"
#include "host/host.h"
#include "host/services.h"

namespace {

using Clock = std::chrono::steady_clock;

uint8_t FMT_CALL NeverCancelled() {
  return 0;
}

void FMT_CALL PrintError(int32_t code, const char* text) {
  std::fprintf(stderr, "ShowError(%d,%s)\n", code, text != nullptr ? text : "null");
}

// A sink that counts, or also runs a CRC over what it gets.
class CountingSink final : public gzfmt::deflate::WindowSink {
 public:
  explicit CountingSink(bool with_crc) : crc_enabled_(with_crc) {}
  bool PutWindowBytes(const uint8_t* window, uint32_t count) override {
    total += count;
    if (crc_enabled_)
      crc = crc32(crc, window, count);
    return true;
  }
  uint64_t total = 0;
  uLong crc = crc32(0, nullptr, 0);

 private:
  bool crc_enabled_;
};

std::vector<uint8_t> ReadWholeFile(const char* path) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr)
    return bytes;
  uint8_t buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return bytes;
}

// Offset of the DEFLATE data of the first member (RFC 1952 header), or 0 when the file
// is not gzip.
size_t DeflateOffset(const std::vector<uint8_t>& file) {
  if (file.size() < 18 || file[0] != 0x1F || file[1] != 0x8B || file[2] != 8)
    return 0;
  const uint8_t flags = file[3];
  size_t at = 10;
  if ((flags & 0x04) != 0)
    at += 2 + (size_t{file[at]} | size_t{file[at + 1]} << 8);
  if ((flags & 0x08) != 0)
    at = static_cast<size_t>(std::find(file.begin() + static_cast<long>(at), file.end(), 0) -
                             file.begin()) +
         1;
  if ((flags & 0x10) != 0)
    at = static_cast<size_t>(std::find(file.begin() + static_cast<long>(at), file.end(), 0) -
                             file.begin()) +
         1;
  if ((flags & 0x02) != 0)
    at += 2;
  return at;
}

struct Result {
  uint64_t bytes = 0;
  uLong crc = 0;
  double seconds = 0;
};

Result RunGzfmt(const char* path, size_t offset, bool crc) {
  gzfmt::host::HostServices table{};
  table.slots[gzfmt::host::kIsCancelled] =
      reinterpret_cast<gzfmt::host::ServiceEntry>(&NeverCancelled);
  table.slots[gzfmt::host::kShowError] = reinterpret_cast<gzfmt::host::ServiceEntry>(&PrintError);
  gzfmt::host::Host host;
  host.CopyServices(&table);
  // Both hold large buffers (8 KiB cache, 32 KiB window): on the heap.
  auto reader_owner = std::make_unique<gzfmt::gzip::ArchiveReader>();
  gzfmt::gzip::ArchiveReader& reader = *reader_owner;
  CountingSink sink(crc);
  gzfmt::gzip::HostDecoderEvents events(host);
  auto inflater = std::make_unique<gzfmt::deflate::Inflater>(reader, events);

  const auto begin = Clock::now();
  if (!reader.OpenArchive(path)) {
    std::fprintf(stderr, "cannot open %s\n", path);
    std::exit(1);
  }
  reader.SeekArchive(gzfmt::platform::SeekOrigin::kStart, static_cast<int64_t>(offset));
  inflater->InflateMember(sink);
  reader.CloseArchive();
  const auto end = Clock::now();
  return {sink.total, sink.crc, std::chrono::duration<double>(end - begin).count()};
}

Result RunZlib(const std::vector<uint8_t>& file, size_t offset, bool whole, uint64_t expected,
               bool crc) {
  std::vector<uint8_t> out(whole ? static_cast<size_t>(expected) + 1 : 32768);
  z_stream stream{};
  Result result;
  result.crc = crc32(0, nullptr, 0);
  const auto begin = Clock::now();
  if (inflateInit2(&stream, -15) != Z_OK)
    std::exit(1);
  stream.next_in = const_cast<Bytef*>(file.data() + offset);
  stream.avail_in = static_cast<uInt>(file.size() - offset);
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = out.size() - stream.avail_out;
    result.bytes += produced;
    if (crc)
      result.crc = crc32(result.crc, out.data(), static_cast<uInt>(produced));
  }
  inflateEnd(&stream);
  const auto end = Clock::now();
  if (status != Z_STREAM_END) {
    std::fprintf(stderr, "zlib: inflate failed (%d)\n", status);
    std::exit(1);
  }
  result.seconds = std::chrono::duration<double>(end - begin).count();
  return result;
}

double MegabytesPerSecond(uint64_t bytes, double seconds) {
  return static_cast<double>(bytes) / seconds / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else
      paths.push_back(argv[i]);
  }
  if (paths.empty()) {
    std::fprintf(stderr, "usage: inflate_bench [--runs N] file.gz...\n");
    return 2;
  }

  bool all_fast_enough = true;
  std::printf("%-28s %10s %10s %12s %12s %12s %8s %8s\n", "file", "in MB", "out MB", "gzfmt MB/s",
              "zlib32K MB/s", "zlibAll MB/s", "vs 32K", "vs all");
  for (const char* path : paths) {
    const std::vector<uint8_t> file = ReadWholeFile(path);
    const size_t offset = DeflateOffset(file);
    if (offset == 0) {
      std::fprintf(stderr, "%s: not a gzip file\n", path);
      return 1;
    }
    // Check first: same bytes out of both decoders.
    const Result ours = RunGzfmt(path, offset, true);
    const Result theirs = RunZlib(file, offset, false, 0, true);
    if (ours.bytes != theirs.bytes || ours.crc != theirs.crc) {
      std::fprintf(stderr, "%s: gzfmt and zlib disagree (%llu bytes, crc %08lx vs %llu, %08lx)\n",
                   path, static_cast<unsigned long long>(ours.bytes), ours.crc,
                   static_cast<unsigned long long>(theirs.bytes), theirs.crc);
      return 1;
    }

    double best_ours = 1e30;
    double best_chunked = 1e30;
    double best_whole = 1e30;
    for (int run = 0; run < runs; ++run) {
      best_ours = std::min(best_ours, RunGzfmt(path, offset, false).seconds);
      best_chunked = std::min(best_chunked, RunZlib(file, offset, false, 0, false).seconds);
      best_whole = std::min(best_whole, RunZlib(file, offset, true, ours.bytes, false).seconds);
    }
    const double ours_rate = MegabytesPerSecond(ours.bytes, best_ours);
    const double chunked_rate = MegabytesPerSecond(ours.bytes, best_chunked);
    const double whole_rate = MegabytesPerSecond(ours.bytes, best_whole);
    std::string name = path;
    if (const size_t slash = name.find_last_of('/'); slash != std::string::npos)
      name = name.substr(slash + 1);
    std::printf("%-28s %10.1f %10.1f %12.1f %12.1f %12.1f %8.2f %8.2f\n", name.c_str(),
                static_cast<double>(file.size()) / 1e6, static_cast<double>(ours.bytes) / 1e6,
                ours_rate, chunked_rate, whole_rate, ours_rate / chunked_rate,
                ours_rate / whole_rate);
    if (ours_rate < 0.8 * std::max(chunked_rate, whole_rate))
      all_fast_enough = false;
  }
  std::printf("%s\n", all_fast_enough ? "gzfmt reaches at least 0.8 x zlib on every file"
                                      : "gzfmt is below 0.8 x zlib on some file");
  return all_fast_enough ? 0 : 3;
}
