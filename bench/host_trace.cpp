// Every call the plug-in makes to its host while it lists and tests one archive, reduced
// to a digest: two builds of the plug-in that print the same digest for an archive made
// the same host calls in the same order with the same arguments (progress positions,
// chunk sizes, polls, errors) and passed the same decoded bytes. For checking that a
// faster decoder or data path changed nothing a host can see, on archives too large for
// the test suite.
//
// Usage: host_trace [--no-positions] PLUGIN ARCHIVE
//   A plain .gz is listed, then tested; a compressed tar is listed (which decodes it
//   whole). Prints the number of calls, the digest of their text, the CRC-32 of the bytes
//   passed to ReceiveData and the last progress call.
//   --no-positions digests the progress calls without their arguments: every call still
//   counts, in its place, but where the archive stood when it was made does not. The
//   positions depend on how far ahead the decoder has read its input, which a change to
//   its refills may move while every other call stays the same; this digest shows that.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/records.h"
#include "host/services.h"
#include "tests/support/fake_host.h"

namespace {

using PrepareFn = void (*)(const void*, void*);
using OpenFn = int32_t (*)(const char*, const uint8_t*, int32_t);
using ItemFn = int32_t (*)(void*, void*);
using CloseFn = int32_t (*)(void*);
using ExtractFn = int32_t (*)(const void*);

uint64_t Fnv1a(uint64_t hash, const std::string& text) {
  for (const char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 1099511628211u;
  }
  return hash * 1099511628211u;  // one more round separates the calls
}

// The text a call is digested as: with `positions` false, a progress call by its name
// alone ("ShowProgress64(12345,67890)" as "ShowProgress64").
std::string DigestedText(const std::string& call, bool positions) {
  if (positions || call.rfind("ShowProgress", 0) != 0)
    return call;
  return call.substr(0, call.find('('));
}

}  // namespace

int main(int argc, char** argv) {
  bool positions = true;
  if (argc == 4 && std::string(argv[1]) == "--no-positions") {
    positions = false;
    --argc;
    ++argv;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_trace [--no-positions] PLUGIN ARCHIVE\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const auto prepare = reinterpret_cast<PrepareFn>(dlsym(library, "Prepare"));
  const auto open = reinterpret_cast<OpenFn>(dlsym(library, "Open"));
  const auto item = reinterpret_cast<ItemFn>(dlsym(library, "GetListItem"));
  const auto close = reinterpret_cast<CloseFn>(dlsym(library, "Close"));
  const auto extract = reinterpret_cast<ExtractFn>(dlsym(library, "Extract"));

  gzfmt::testing::FakeHost fake;
  std::vector<uint8_t> format_info(200, 0);
  gzfmt::host::StoreU32(format_info.data(), 0, 200);
  prepare(fake.Table(), format_info.data());

  const char* path = argv[2];
  std::vector<uint8_t> head(1024, 0);
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  const auto head_size = static_cast<int32_t>(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);

  std::vector<uint8_t> record(gzfmt::host::ListItemRef::kRecordSize, 0);
  std::vector<uint8_t> info(400, 0);
  std::vector<uint8_t> arc_info(64, 0);
  const int32_t opened = open(path, head.data(), head_size);
  int32_t items = 0;
  while (opened == 1 && item(record.data(), info.data()) == 1)
    ++items;
  const int32_t closed = close(arc_info.data());
  const std::string format(reinterpret_cast<const char*>(arc_info.data()));
  fake.calls.push_back("listed " + std::to_string(items) + " " + std::to_string(closed) + " " +
                       format);

  if (format == "GZIP") {
    open(path, head.data(), head_size);
    close(arc_info.data());
    std::vector<uint8_t> options(gzfmt::host::ExtractOptionsRef::kRecordSize, 0);
    gzfmt::host::StoreString(options.data(), 0, gzfmt::host::kPathCapacity, path);
    gzfmt::host::StoreU32(options.data(), gzfmt::host::ExtractOptionsRef::kTestFlagOffset, 1);
    fake.calls.push_back("extract " + std::to_string(extract(options.data())));
  }

  uint64_t digest = 14695981039346656037u;
  std::string last_progress;
  for (const std::string& call : fake.calls) {
    digest = Fnv1a(digest, DigestedText(call, positions));
    if (call.rfind("ShowProgress64", 0) == 0)
      last_progress = call;
  }
  const uint32_t received = ~gzfmt::testing::UpdateCrc32(
      0xFFFFFFFFu, fake.received.data(), static_cast<uint32_t>(fake.received.size()));
  std::printf("%zu calls, digest %016llx, received %zu bytes crc %08x, last %s\n",
              fake.calls.size(), static_cast<unsigned long long>(digest), fake.received.size(),
              received, last_progress.c_str());
  return 0;
}
