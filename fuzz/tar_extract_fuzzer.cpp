// Fuzz target for tar extraction with stored paths, through the plug-in's context as a
// host drives it. The first byte's low bit chooses what the rest is: a tar archive, which
// the target compresses into a gzip member itself (so that mutations reach the tar layer
// and the link copies), or a compressed tar as it stands. Each input is extracted into a
// fresh destination, beside which lie the archive and a canary file with content found
// nowhere else; the link copies of a pass are held to 1 MiB.
//
// Whatever the bytes: no crash, leak, hang or sanitizer report; afterwards nothing but the
// destination, the archive and the canary exists beside it, both of those unchanged; no
// symbolic link exists in the destination and no file there holds the canary's bytes;
// and the destination holds no more bytes than the entries' data and the link budget
// (counting bytes other than zero: the holes of a sparse file hold nothing).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugin/plugin_context.h"
#include "tests/support/extract_request.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "tar_extract_fuzzer";
// The canary's content is new for every input: one the fuzzer learnt from a comparison
// and put into an archive would then be the archive's own data, not the canary's.
std::string NewCanary() {
  static std::random_device device;
  return "canary " + std::to_string(device()) + "-" + std::to_string(device()) +
         ": these bytes live outside the destination";
}
constexpr uint64_t kLinkBudget = 1u << 20;

void Check(bool condition, const char* what) {
  if (!condition)
    gzfmt::fuzz::Fail(kTarget, what);
}

// What a file in the destination holds: its bytes other than zero (a sparse entry's holes
// read as zeros and hold nothing, and a file of them may be large), and whether the
// canary's bytes are among them. Read in pieces, so that a large file costs no memory.
struct FileScan {
  uint64_t nonzero_bytes = 0;
  bool holds_canary = false;
};

FileScan ScanFile(const fs::path& path, const std::string& canary) {
  FileScan scan;
  std::ifstream in(path, std::ios::binary);
  std::string window;  // the end of the last piece, where the canary may begin
  std::vector<char> piece(1 << 20);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    const auto got = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i < got; ++i)
      scan.nonzero_bytes += piece[i] != 0 ? 1u : 0u;
    window.append(piece.data(), got);
    scan.holds_canary = scan.holds_canary || window.find(canary) != std::string::npos;
    if (window.size() >= canary.size())
      window.erase(0, window.size() - (canary.size() - 1));
  }
  return scan;
}

void CheckTheDestination(const fs::path& dest, const std::string& canary, uint64_t allowed) {
  uint64_t bytes = 0;
  std::error_code error;
  // Directories may have come out without their owner's permissions (mode 0000); a user
  // who is not root must give them back to look inside.
  gzfmt::testing::AllowOwnerEverywhere(dest);
  for (auto it = fs::recursive_directory_iterator(dest, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    Check(!error, "the destination cannot be walked");
    Check(!it->is_symlink(), "a symbolic link in the destination");
    if (!it->is_regular_file())
      continue;
    const FileScan scan = ScanFile(it->path(), canary);
    bytes += scan.nonzero_bytes;
    Check(!scan.holds_canary, "a file in the destination holds the canary's bytes");
  }
  Check(bytes <= allowed, "the destination holds more than the entries and the link budget");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  static gzfmt::fuzz::ScratchDirectory scratch(kTarget);
  const std::span<const uint8_t> body(data + 1, size - 1);
  std::vector<uint8_t> archive(body.begin(), body.end());
  if ((data[0] & 1) == 0) {
    gzfmt::testing::GzipMember member;
    member.payload = archive;
    archive = member.Build();
  }

  const fs::path root = scratch.Path() / "run";
  const fs::path dest = root / "dest";
  gzfmt::testing::AllowOwnerEverywhere(root);
  fs::remove_all(root);
  fs::create_directories(dest);
  const fs::path archive_path = root / "input.tgz";
  const fs::path canary_path = root / "canary";
  gzfmt::fuzz::WriteBytes(archive_path, archive);
  const std::string canary = NewCanary();
  gzfmt::fuzz::WriteBytes(
      canary_path,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(canary.data()), canary.size()));
  const std::string archive_text = archive_path.string();

  gzfmt::testing::FakeHost fake;
  fake.log_data_traffic = false;
  {
    const gzfmt::testing::ScopedCurrentDirectory in_destination(dest);
    auto context = std::make_unique<gzfmt::plugin::PluginContext>();
    uint8_t format_info[256] = {};
    context->listing.Prepare(fake.Table(), format_info);
    context->tar_extractor.LimitLinkCopies(kLinkBudget);
    const size_t head = std::min<size_t>(archive.size(), 4096);
    if (context->listing.Open(archive_text.c_str(), archive.data(), static_cast<int32_t>(head)) ==
        1) {
      uint8_t arc_info[64] = {};
      context->listing.Close(arc_info);
      fake.received_bytes = 0;
      context->extractor.Extract(gzfmt::testing::ExtractRequest(archive_text).data());
    }
  }

  size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    Check(name == "dest" || name == "input.tgz" || name == "canary",
          "something was written beside the destination");
    ++beside;
  }
  Check(beside == 3, "the destination, the archive or the canary is gone");
  Check(gzfmt::fuzz::ReadText(canary_path) == canary, "the canary was changed");
  const std::string stored = gzfmt::fuzz::ReadText(archive_path);
  Check(stored.size() == archive.size() &&
            std::equal(archive.begin(), archive.end(), stored.begin(),
                       [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }),
        "the archive was changed");
  // Entry data reaches the disk only through the host's data hook; link copies only within
  // their budget, each file or directory they make costing at most 512 bytes more.
  CheckTheDestination(dest, canary, fake.received_bytes + kLinkBudget);
  return 0;
}
