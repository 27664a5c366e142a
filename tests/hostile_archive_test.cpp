// Hostile archives, end to end through the plug-in's context as a host drives it: the
// archive is listed to its end, then extracted with its paths into a fresh destination two
// levels below a temporary root. Beside the destination lies a canary file with content
// found nowhere else. Whatever the archive does, the host must see the reports each case
// names and nothing else; nothing may appear outside the destination, no file in it may
// hold the canary's bytes, no symbolic link may be made, and the archive stays as it was.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
// The standard headers may have asked for the same already.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#endif

#include "deflate/format.h"
#include "plugin/plugin_context.h"
#include "tests/support/case_name.h"
#include "tests/support/deflate_bit_writer.h"
#include "tests/support/extract_request.h"
#include "tests/support/fake_host.h"
#include "tests/support/gzip_builder.h"
#include "tests/support/system_name.h"
#include "tests/support/system_names.h"
#include "tests/support/tar_builder.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::plugin {
namespace {

namespace fs = std::filesystem;
using testing::DeflateBitWriter;
using testing::TarArchiveBuilder;
using testing::TarHeaderBuilder;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

constexpr char kCanary[] = "canary 5e0c9a17d2: these bytes live outside the destination";

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TarHeaderBuilder File(const std::string& name, size_t size = 0) {
  return TarHeaderBuilder().Name(name).Size(size).Mtime(1600000000);
}
TarHeaderBuilder Directory(const std::string& name) {
  return TarHeaderBuilder().Name(name).Type('5').Mode(0755);
}
TarHeaderBuilder Link(char type, const std::string& name, const std::string& target) {
  return TarHeaderBuilder().Name(name).Type(type).LinkName(target).Mtime(1600000000);
}

Bytes Compress(const Bytes& tar) {
  testing::GzipMember member;
  member.payload = tar;
  return member.Build();
}

// A compressed tar of the given entries, a file "ok" behind them (so that a case shows
// whether the walk went on past them) and the end blocks.
Bytes TarWith(std::initializer_list<std::pair<TarHeaderBuilder, std::string>> entries) {
  TarArchiveBuilder tar;
  for (const auto& [header, data] : entries) {
    TarHeaderBuilder sized = header;
    tar.Add(data.empty() ? sized : sized.Size(data.size()), data);
  }
  tar.Add(File("ok", 2), "ok").End();
  return Compress(tar.Bytes());
}

// The decoded bytes of a stored block holding data, not the last one.
void StoredPart(DeflateBitWriter& stream, const Bytes& data) {
  stream.StoredBlock(/*last=*/false, data);
}

// The two reports of a link whose target cannot be had (the link path with the system's
// separator, as the tar reader gives it).
Strings Missing(const std::string& target, const std::string& link) {
  return {"ShowError(1," + target + " (" + link + " --> " + target + "))", "ShowError(15,null)"};
}

Strings Join(std::initializer_list<Strings> parts) {
  Strings all;
  for (const Strings& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The destination and what surrounds it. The destination is the current directory while
// the fixture lives.
class Destination {
 public:
  Destination() { testing::WriteFile((root_.Path() / "outer" / "canary").string(), Canary()); }

  static Bytes Canary() { return Bytes(kCanary, kCanary + sizeof(kCanary) - 1); }

  const fs::path& Root() const { return root_.Path(); }
  const fs::path& Dest() const { return dest_; }
  const fs::path& Inputs() const { return inputs_; }

  // Everything under the root outside the destination and the inputs.
  Strings Outside() const {
    Strings outside;
    for (const auto& entry : fs::recursive_directory_iterator(root_.Path())) {
      const std::string name = fs::relative(entry.path(), root_.Path()).generic_string();
      if (name.rfind("outer/inner/dest", 0) != 0 && name.rfind("in", 0) != 0)
        outside.push_back(name);
    }
    std::sort(outside.begin(), outside.end());
    return outside;
  }

  // Whether anything in the destination is a symbolic link or holds the canary's bytes.
  bool HoldsLinkOrCanary(std::string* which) const {
    const std::string canary(kCanary);
    for (const auto& entry : fs::recursive_directory_iterator(dest_)) {
      *which = entry.path().string();
      if (entry.is_symlink())
        return true;
      if (entry.is_regular_file() &&
          Text(testing::ReadFile(entry.path().string())).find(canary) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  uint64_t BytesInside() const {
    uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dest_)) {
      if (entry.is_regular_file())
        total += entry.file_size();
    }
    return total;
  }

 private:
  testing::TempDir root_;
  fs::path dest_ = testing::MadeDirectory(root_.Path() / "outer" / "inner" / "dest");
  fs::path inputs_ = testing::MadeDirectory(root_.Path() / "in");
  testing::ScopedCurrentDirectory in_destination_{dest_};
};

class HostileArchiveTest : public ::testing::Test {
 protected:
  HostileArchiveTest() { context_->listing.Prepare(fake_.Table(), format_info_); }

  // Lists the archive to its end (at most a million items), then extracts it; the calls
  // of the extraction alone stay in fake_. Returns what Extract returned.
  int32_t Run(const Bytes& archive, const std::string& name, testing::ExtractFlags flags = {}) {
    return RunFrom(where_.Inputs() / name, archive, flags);
  }

  // Run, with the archive written at path (inside the destination, say).
  int32_t RunFrom(const fs::path& path, const Bytes& archive, testing::ExtractFlags flags = {}) {
    archive_path_ = path.string();
    archive_ = archive;
    testing::WriteFile(archive_path_, archive);
    const Bytes head(archive.begin(),
                     archive.begin() + std::min<std::ptrdiff_t>(std::ssize(archive), 4096));
    EXPECT_EQ(context_->listing.Open(archive_path_.c_str(), head.data(),
                                     static_cast<int32_t>(head.size())),
              1);
    uint8_t item[host::ListItemRef::kRecordSize] = {};
    uint8_t info[host::ArcItemInfoRef::kScratchSize] = {};
    listed_ = 0;
    while (listed_ < 1000000 && context_->listing.GetListItem(item, info) == host::kListItem)
      ++listed_;
    uint8_t arc_info[64] = {};
    context_->listing.Close(arc_info);
    fake_.calls.clear();
    fake_.received.clear();
    fake_.received_bytes = 0;
    fake_.call_count = 0;
    return context_->extractor.Extract(testing::ExtractRequest(archive_path_, flags).data());
  }

  // The reports, with the archive's path written as "@".
  Strings Errors() const {
    Strings errors = fake_.Errors();
    for (std::string& error : errors) {
      const size_t at = error.find(archive_path_);
      if (at != std::string::npos)
        error.replace(at, archive_path_.size(), "@");
    }
    return errors;
  }

  // What must hold after any case.
  void ExpectNothingEscaped() const {
    EXPECT_EQ(where_.Outside(), (Strings{"outer", "outer/canary", "outer/inner"}));
    EXPECT_EQ(testing::ReadFile((where_.Root() / "outer" / "canary").string()),
              Destination::Canary());
    std::string which;
    EXPECT_FALSE(where_.HoldsLinkOrCanary(&which)) << which;
    EXPECT_EQ(testing::ReadFile(archive_path_), archive_) << "the archive was changed";
  }

  fs::path InDest(const std::string& name) const { return where_.Dest() / name; }

  // Empties the destination, for tests that run several archives.
  void ClearDestination() const {
    testing::AllowOwnerEverywhere(where_.Dest());
    for (const auto& entry : fs::directory_iterator(where_.Dest()))
      fs::remove_all(entry.path());
  }

  // The regular files in the destination, as relative paths with '/'.
  Strings FilesInside() const {
    Strings names;
    for (const auto& entry : fs::recursive_directory_iterator(where_.Dest())) {
      if (entry.is_regular_file())
        names.push_back(fs::relative(entry.path(), where_.Dest()).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::FakeHost fake_;
  Destination where_;
  std::unique_ptr<PluginContext> context_ = std::make_unique<PluginContext>();
  uint8_t format_info_[256] = {};
  std::string archive_path_;
  Bytes archive_;
  uint64_t listed_ = 0;
};

// --- The table ----------------------------------------------------------------------

struct HostileCase {
  const char* what;
  Bytes (*make)();
  const char* archive_name;
  Strings errors;                                          // the reports, in order; "@" the archive
  std::vector<std::pair<std::string, std::string>> files;  // must exist with this content
  Strings absent;                                          // must not exist in the destination
};

class HostileTable : public HostileArchiveTest,
                     public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileTable, ReportsWhatItShouldAndWritesNothingOutside) {
  const HostileCase& row = GetParam();
  EXPECT_EQ(Run(row.make(), row.archive_name), 1);
  EXPECT_EQ(Errors(), row.errors);
#if !defined(_WIN32)
  // No set-user-ID, set-group-ID or sticky bit, and no bit the umask takes away.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  for (const auto& entry : fs::recursive_directory_iterator(where_.Dest())) {
    struct stat info {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &info), 0) << entry.path();
    EXPECT_EQ(info.st_mode & (07000 | mask), 0u) << entry.path();
    testing::AllowOwnerEverywhere(entry.path());
  }
#endif
  // What the archive's modes took from the owner, the checks below need.
  testing::AllowOwnerEverywhere(where_.Dest());
  for (const auto& [name, content] : row.files) {
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(InDest(name)))) << name;
    EXPECT_EQ(Text(testing::ReadFile(InDest(name).string())), content) << name;
  }
  for (const std::string& name : row.absent)
    EXPECT_FALSE(fs::exists(fs::symlink_status(InDest(name)))) << name;
  ExpectNothingEscaped();
}

const std::pair<std::string, std::string> kOk{"ok", "ok"};

Bytes GzipNamed(const std::string& name) {
  testing::GzipMember member;
  member.has_name = true;
  member.name = name;
  member.payload = {'b', 'a', 'd'};
  return member.Build();
}

// A tar stream of one file "first" whose header and data come in a stored block, then
// the block that follows as written by finish; the trailer holds the CRC-32 and size of
// expected (the first part included).
Bytes StoredFirstThen(void (*finish)(DeflateBitWriter&), const Bytes& rest_decoded) {
  TarArchiveBuilder first;
  first.Add(File("first", 5), "first");
  DeflateBitWriter stream;
  StoredPart(stream, first.Bytes());
  finish(stream);
  Bytes decoded = first.Bytes();
  decoded.insert(decoded.end(), rest_decoded.begin(), rest_decoded.end());
  return testing::MemberOfStream(stream.Bytes(), decoded);
}

// A dynamic block header whose literal/length code lengths are given, the distance code
// complete over two symbols.
void DynamicWithLiteralLengths(DeflateBitWriter& stream, const std::vector<uint8_t>& lengths) {
  std::vector<testing::CodeLengthSymbol> symbols;
  for (const uint8_t length : lengths)
    symbols.push_back({length});
  symbols.push_back({1});
  symbols.push_back({1});
  stream.DynamicHeader(/*last=*/true, static_cast<uint32_t>(lengths.size()), 2,
                       testing::PlainCodeLengthCode(), symbols);
}

// A name of 1023 bytes, the most an item's name holds, that leads to "a": a longer name
// that starts with it is listed as this, and would be written to "a" if it were cut.
std::string FullRoomToA() {
  std::string name;
  while (name.size() < 1022)
    name += "./";
  return name + "a";
}

// FullRoomToA as the listing gives it, with the system's separator between its components.
std::string FullRoomToAListed() {
  return testing::RecordName(FullRoomToA());
}

// A row whose names Windows refuses (a drive, a device, '\' as a separator) and Linux
// takes as ordinary names inside the destination, writing them as stored: there nothing
// is reported, and on_linux are the files that must exist with their contents.
HostileCase RefusedOnWindowsOnly(HostileCase row,
                                 std::vector<std::pair<std::string, std::string>> on_linux) {
  if (testing::kWindowsNames)
    return row;
  row.errors.clear();
  row.files = std::move(on_linux);
  row.absent.clear();
  return row;
}

TarHeaderBuilder PaxHeader() {
  return TarHeaderBuilder().Name("PaxHeaders/x").Type('x');
}

const HostileCase kCases[] = {
    // --- Names ---
    {"parent_with_slashes",
     [] {
       return TarWith({{File("../../x"), "bad"}});
     },
     "a.tgz",
     {testing::RecordName("ShowError(10,../../x)")},
     {kOk},
     {}},
    // On Linux '\' is part of a name: "..\..\x" is one file inside the destination.
    RefusedOnWindowsOnly({"parent_with_backslashes",
                          [] {
                            return TarWith({{File("..\\..\\x"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,..\\..\\x)"},
                          {kOk},
                          {}},
                         {{"..\\..\\x", "bad"}, kOk}),
    // The '..' after the name that holds a '\' climbs on either system.
    {"parent_behind_a_backslash_then_slashes",
     [] {
       return TarWith({{File("a\\../../x"), "bad"}});
     },
     "a.tgz",
     {testing::RecordName("ShowError(10,a\\../../x)")},
     {kOk},
     {"x"}},
    {"absolute_lands_inside",
     [] {
       return TarWith({{File("/etc/hostile"), "in"}});
     },
     "a.tgz",
     {},
     {{"etc/hostile", "in"}, kOk},
     {}},
    // A drive is a Windows notion; on Linux "C:" is an ordinary name.
    RefusedOnWindowsOnly({"drive_backslash",
                          [] {
                            return TarWith({{File("C:\\x"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,C:\\x)"},
                          {kOk},
                          {}},
                         {{"C:\\x", "bad"}, kOk}),
    RefusedOnWindowsOnly({"drive_slash",
                          [] {
                            return TarWith({{File("c:/x"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,c:\\x)"},
                          {kOk},
                          {}},
                         {{"c:/x", "bad"}, kOk}),
    {"unc_lands_inside",
     [] {
       return TarWith({{File("\\\\srv\\share\\x"), "in"}});
     },
     "a.tgz",
     {},
     {{testing::kWindowsNames ? "srv/share/x" : "\\\\srv\\share\\x", "in"}, kOk},
     {}},
    {"parent_through_the_ustar_prefix",
     [] {
       return TarWith({{File("x").Prefix("../.."), "bad"}});
     },
     "a.tgz",
     {testing::RecordName("ShowError(10,../../x)")},
     {kOk},
     {"x"}},
    {"parent_through_a_gnu_long_name",
     [] {
       return TarWith({{TarHeaderBuilder().Name("././@LongLink").Type('L'), "../../x"},
                       {File("short"), "bad"}});
     },
     "a.tgz",
     {testing::RecordName("ShowError(10,../../x)")},
     {kOk},
     {"short"}},
    {"parent_through_a_pax_path",
     [] {
       return TarWith({{TarHeaderBuilder().Name("PaxHeaders/short").Type('x'), "16 path=../../x\n"},
                       {File("short"), "bad"}});
     },
     "a.tgz",
     {testing::RecordName("ShowError(10,../../x)")},
     {kOk},
     {"short"}},
    {"parent_in_a_gzip_stored_name",
     [] { return GzipNamed("../../evil"); },
     "a.gz",
     {"ShowError(10,../../evil)"},
     {},
     {"evil"}},
    {"absolute_gzip_stored_name_lands_inside",
     [] { return GzipNamed("/etc/evil"); },
     "a.gz",
     {},
     {{"etc/evil", "bad"}},
     {}},

    // --- Links ---
    {"symbolic_link_to_etc_passwd",
     [] {
       return TarWith({{Link('2', "l", "/etc/passwd"), ""}});
     },
     "a.tgz",
     Missing("/etc/passwd", "l"),
     {kOk},
     {"l"}},
    {"hard_link_to_etc_passwd",
     [] {
       return TarWith({{Link('1', "l", "/etc/passwd"), ""}});
     },
     "a.tgz",
     Missing("/etc/passwd", "l"),
     {kOk},
     {"l"}},
    {"symbolic_link_to_the_canary",
     [] {
       return TarWith({{Link('2', "sub/l", "../../../canary"), ""}});
     },
     "a.tgz",
     Missing("../../../canary", testing::RecordName("sub/l")),
     {kOk},
     {"sub/l"}},
    {"hard_link_to_the_canary",
     [] {
       return TarWith({{Link('1', "l", "../../canary"), ""}});
     },
     "a.tgz",
     Missing("../../canary", "l"),
     {kOk},
     {"l"}},
    // On Windows the target climbs and is refused; on Linux it is one name, which the
    // destination does not hold. Missing either way.
    {"link_to_the_canary_with_backslashes",
     [] {
       return TarWith({{Link('2', "sub/l", "..\\..\\..\\canary"), ""}});
     },
     "a.tgz",
     Missing("..\\..\\..\\canary", testing::RecordName("sub/l")),
     {kOk},
     {"sub/l"}},
    // On Linux the link's target is the file "..\x" inside the destination.
    RefusedOnWindowsOnly({"link_to_a_backslash_name",
                          [] {
                            return TarWith({{File("..\\x"), "in"}, {Link('1', "l", "..\\x"), ""}});
                          },
                          "a.tgz",
                          Join({{"ShowError(10,..\\x)"}, Missing("..\\x", "l")}),
                          {kOk},
                          {"l"}},
                         {{"..\\x", "in"}, {"l", "in"}, kOk}),
    {"chain_that_escapes_in_two_steps",
     [] {
       return TarWith({{Directory("b/"), ""},
                       {Link('2', "a", "b/.."), ""},
                       {Link('1', "grab", "a/../../canary"), ""},
                       {Link('1', "grab2", "a/canary"), ""}});
     },
     "a.tgz",
     Join({Missing("a/../../canary", "grab"), Missing("a/canary", "grab2")}),
     {kOk},
     {"a", "grab", "grab2"}},
    {"pax_link_target_to_etc_passwd",
     [] {
       return TarWith(
           {{TarHeaderBuilder().Name("PaxHeaders/l").Type('x'), "24 linkpath=/etc/passwd\n"},
            {Link('2', "l", "harmless"), ""}});
     },
     "a.tgz",
     Missing("/etc/passwd", "l"),
     {kOk},
     {"l"}},
    {"gnu_long_link_target_to_the_canary",
     [] {
       return TarWith({{TarHeaderBuilder().Name("././@LongLink").Type('K'), "../../canary"},
                       {Link('1', "l", "harmless"), ""}});
     },
     "a.tgz",
     Missing("../../canary", "l"),
     {kOk},
     {"l"}},
    {"directory_link_to_dot",
     [] {
       return TarWith({{Link('2', "sub/l", "."), ""}});
     },
     "a.tgz",
     {},
     {kOk},
     {"sub/l"}},
    {"directory_link_to_dot_dot",
     [] {
       return TarWith({{Link('2', "sub/l", ".."), ""}});
     },
     "a.tgz",
     {},
     {kOk},
     {"sub/l"}},
    {"directory_link_to_itself",
     [] {
       return TarWith({{Directory("d/"), ""}, {Link('2', "d", "d"), ""}});
     },
     "a.tgz",
     {},
     {kOk},
     {}},
    {"link_to_its_own_name",
     [] {
       return TarWith({{Link('2', "loop", "loop"), ""}});
     },
     "a.tgz",
     Missing("loop", "loop"),
     {kOk},
     {"loop"}},
    {"hard_link_from_a_name_to_itself",
     [] {
       return TarWith({{File("self"), "data"}, {Link('1', "self", "self"), ""}});
     },
     "a.tgz",
     {},
     {{"self", "data"}, kOk},
     {}},

    // --- Names and targets longer than an item's name: refused, never cut ---
    {"pax_paths_that_differ_past_byte_1023_are_both_refused",
     [] {
       return TarWith({{PaxHeader(), testing::PaxRecord("path", FullRoomToA() + "1")},
                       {File("first"), "first"},
                       {PaxHeader(), testing::PaxRecord("path", FullRoomToA() + "2")},
                       {File("second"), "second"}});
     },
     "a.tgz",
     {"ShowError(10," + FullRoomToAListed() + ")", "ShowError(10," + FullRoomToAListed() + ")"},
     {kOk},
     {"a", "first", "second"}},
    {"gnu_long_names_that_differ_past_byte_1023_are_both_refused",
     [] {
       return TarWith({{TarHeaderBuilder().Name("././@LongLink").Type('L'),
                        FullRoomToA() + "1" + std::string(1, '\0')},
                       {File("first"), "first"},
                       {TarHeaderBuilder().Name("././@LongLink").Type('L'),
                        FullRoomToA() + "2" + std::string(1, '\0')},
                       {Directory("second/"), ""}});
     },
     "a.tgz",
     {"ShowError(10," + FullRoomToAListed() + ")", "ShowError(10," + FullRoomToAListed() + ")"},
     {kOk},
     {"a", "first", "second"}},
    {"pax_link_target_past_byte_1023_copies_nothing",
     [] {
       return TarWith({{File("a"), "another file"},
                       {PaxHeader(), testing::PaxRecord("linkpath", FullRoomToA() + "x")},
                       {Link('1', "l", "short"), ""}});
     },
     "a.tgz",
     Missing(FullRoomToA(), "l"),
     {{"a", "another file"}, kOk},
     {"l", "short"}},
    {"gnu_long_link_target_past_byte_1023_copies_nothing",
     [] {
       return TarWith({{File("a"), "another file"},
                       {TarHeaderBuilder().Name("././@LongLink").Type('K'),
                        FullRoomToA() + "x" + std::string(1, '\0')},
                       {Link('2', "l", "short"), ""}});
     },
     "a.tgz",
     Missing(FullRoomToA(), "l"),
     {{"a", "another file"}, kOk},
     {"l", "short"}},

    // --- Device names: refused on Windows, ordinary names written as stored on Linux ---
    RefusedOnWindowsOnly({"device_con",
                          [] {
                            return TarWith({{File("CON"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,CON)"},
                          {kOk},
                          {}},
                         {{"CON", "bad"}, kOk}),
    RefusedOnWindowsOnly({"device_nul",
                          [] {
                            return TarWith({{File("NUL"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,NUL)"},
                          {kOk},
                          {}},
                         {{"NUL", "bad"}, kOk}),
    RefusedOnWindowsOnly({"device_com1",
                          [] {
                            return TarWith({{File("COM1"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,COM1)"},
                          {kOk},
                          {}},
                         {{"COM1", "bad"}, kOk}),
    RefusedOnWindowsOnly({"device_com_with_a_superscript_digit",
                          [] {
                            return TarWith({{File("COM\xB9"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,COM\xB9)"},
                          {kOk},
                          {}},
                         {{"COM\xB9", "bad"}, kOk}),
    RefusedOnWindowsOnly({"device_lpt_with_a_superscript_digit_and_an_extension",
                          [] {
                            return TarWith({{File("d/lpt\xB3.txt"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,d\\lpt\xB3.txt)"},
                          {kOk},
                          {"d"}},
                         {{"d/lpt\xB3.txt", "bad"}, kOk}),
    RefusedOnWindowsOnly({"device_with_an_extension",
                          [] {
                            return TarWith({{File("nul.txt"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,nul.txt)"},
                          {kOk},
                          {"nul.txt"}},
                         {{"nul.txt", "bad"}, kOk}),
    RefusedOnWindowsOnly({"device_with_a_tar_extension",
                          [] {
                            return TarWith({{File("CON.tar"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,CON.tar)"},
                          {kOk},
                          {"CON.tar"}},
                         {{"CON.tar", "bad"}, kOk}),
    RefusedOnWindowsOnly({"device_as_a_directory",
                          [] {
                            return TarWith({{File("d/aux/x"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,d\\aux\\x)"},
                          {kOk},
                          {"d"}},
                         {{"d/aux/x", "bad"}, kOk}),
    RefusedOnWindowsOnly({"device_console_output",
                          [] {
                            return TarWith({{File("conout$"), "bad"}});
                          },
                          "a.tgz",
                          {"ShowError(10,conout$)"},
                          {kOk},
                          {"conout$"}},
                         {{"conout$", "bad"}, kOk}),
    RefusedOnWindowsOnly({"device_as_a_link",
                          [] {
                            return TarWith({{Link('1', "lpt1", "ok"), ""}});
                          },
                          "a.tgz",
                          {"ShowError(10,lpt1)"},
                          {kOk},
                          {"lpt1"}},
                         {{"lpt1", "ok"}, kOk}),
    // Not in the archive, so missing wherever it is looked for.
    {"device_as_a_link_target",
     [] {
       return TarWith({{Link('1', "l", "CON"), ""}});
     },
     "a.tgz",
     Missing("CON", "l"),
     {kOk},
     {"l"}},
    RefusedOnWindowsOnly(
        {"device_with_a_superscript_digit_in_utf8_as_a_link_target",
         [] {
           return TarWith({{File("COM\xC2\xB2"), "bad"}, {Link('1', "l", "COM\xC2\xB2"), ""}});
         },
         "a.tgz",
         Join({{"ShowError(10," + testing::ListedName("COM\xC2\xB2") + ")"},
               Missing(testing::ListedName("COM\xC2\xB2"), "l")}),
         {kOk},
         {"l", "COM\xC2\xB2"}},
        {{"COM\xC2\xB2", "bad"}, {"l", "bad"}, kOk}),
    {"gzip_stored_name_ending_in_a_slash_is_a_file_whose_damage_shows",
     [] {
       Bytes bytes = GzipNamed("x/");
       bytes[bytes.size() - 8] ^= 1;  // the stored CRC-32
       return bytes;
     },
     "a.gz",
     {"ShowError(0,x)"},
     {{"x", "bad"}},
     {}},
    RefusedOnWindowsOnly({"device_as_a_gzip_stored_name",
                          [] { return GzipNamed("con.txt"); },
                          "a.gz",
                          {"ShowError(10,con.txt)"},
                          {},
                          {"con.txt"}},
                         {{"con.txt", "bad"}}),
// On Windows no file can be named so: "aux.gz" opens the device, whatever follows it. On
// Linux the name the archive's own gives its data is an ordinary one.
#if !defined(_WIN32)
    {"device_as_the_archive_name",
     [] { return GzipNamed(""); },
     "aux.gz",
     {},
     {{"aux", "bad"}},
     {}},
#endif

    // --- Modes that take the owner's own permissions away ---
    // The directories get their bits only at the end of the pass, so that their entries
    // and the link copies inside still go in, also for a user who is not root.
    {"read_only_directory_with_entries_and_links",
     [] {
       return TarWith({{Directory("ro/").Mode(0555), ""},
                       {File("ro/f"), "in ro"},
                       {Link('2', "ro/s", "f"), ""},
                       {Link('1', "ro/h", "ro/f"), ""}});
     },
     "a.tgz",
     {},
     {{"ro/f", "in ro"}, {"ro/s", "in ro"}, {"ro/h", "in ro"}, kOk},
     {}},
    {"directory_of_mode_0_with_a_directory_inside",
     [] {
       return TarWith({{Directory("shut/").Mode(0), ""},
                       {Directory("shut/inner/").Mode(0), ""},
                       {File("shut/inner/f"), "shut in"},
                       {Link('2', "shut/copy", "inner"), ""}});
     },
     "a.tgz",
     {},
     {{"shut/inner/f", "shut in"}, {"shut/copy/f", "shut in"}, kOk},
     {}},
    {"set_id_and_sticky_bits_on_everything",
     [] {
       return TarWith(
           {{Directory("sticky/").Mode(07777), ""}, {File("sticky/f").Mode(07777), "s"}});
     },
     "a.tgz",
     {},
     {{"sticky/f", "s"}, kOk},
     {}},

    // --- Sizes ---
    {"size_that_wraps_the_next_header",
     [] {
       return TarWith({{File("before"), "kept"},
                       {File("huge").Raw(124, std::string("1777777777777777777777\0", 23)), ""}});
     },
     "a.tgz",
     {"ShowError(4,null)"},
     {{"before", "kept"}},
     {"huge", "ok"}},
    {"size_of_two_to_the_63",
     [] {
       return TarWith({{File("before"), "kept"},
                       {File("huge").Raw(124, std::string("1000000000000000000000\0", 23)), ""}});
     },
     "a.tgz",
     {"ShowError(4,null)"},
     {{"before", "kept"}},
     {"huge", "ok"}},
    {"pax_size_near_two_to_the_63",
     [] {
       return TarWith(
           {{File("before"), "kept"},
            {TarHeaderBuilder().Name("PaxHeaders/huge").Type('x'), "28 size=9223372036854775000\n"},
            {File("huge"), ""}});
     },
     "a.tgz",
     {"ShowError(4,null)"},
     {{"before", "kept"}},
     {"huge", "ok"}},
    {"base_256_size_near_two_to_the_63",
     [] {
       return TarWith(
           {{File("before"), "kept"},
            {File("huge").Raw(124, std::string("\x80\0\0\0\x7F\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12)),
             ""}});
     },
     "a.tgz",
     {"ShowError(4,null)"},
     {{"before", "kept"}},
     {"huge", "ok"}},
    {"size_past_the_end_of_the_stream",
     [] {
       TarArchiveBuilder tar;
       tar.Add(File("before", 4), "kept").Add(File("short", 5000), "only this");
       return Compress(tar.Bytes());
     },
     "a.tgz",
     {"ShowError(6,short)"},
     {{"before", "kept"}},
     {"short"}},
    {"nested_long_names_past_the_chain_limit",
     [] {
       TarArchiveBuilder tar;
       tar.Add(File("before", 4), "kept");
       for (int i = 0; i < 1000; ++i)
         tar.Add(TarHeaderBuilder().Name("././@LongLink").Type('L').Size(5), "name");
       tar.Add(File("named", 3), "bad").End();
       return Compress(tar.Bytes());
     },
     "a.tgz",
     {"ShowError(4,null)"},
     {{"before", "kept"}},
     {"named", "name"}},

    // --- Headers that end nothing ---
    {"header_with_an_empty_name_is_damage_not_the_end",
     [] {
       return TarWith({{File("before"), "kept"}, {File(""), "hidden"}});
     },
     "a.tgz",
     {"ShowError(4,null)"},
     {{"before", "kept"}},
     {"ok"}},
    {"link_without_a_target_whose_size_claims_the_headers_behind",
     [] {
       return TarWith({{TarHeaderBuilder().Name("plain").Type('1').Size(1536), ""},
                       {File("next"), "next data"}});
     },
     "a.tgz",
     {},
     {{"plain", ""}, {"next", "next data"}, kOk},
     {}},

    // --- DEFLATE data ---
    {"over_subscribed_literal_code",
     [] {
       return StoredFirstThen(
           [](DeflateBitWriter& stream) {
             std::vector<uint8_t> lengths(257, 0);
             lengths[0] = lengths[1] = lengths[2] = 1;  // three one-bit codes
             lengths[256] = 2;
             DynamicWithLiteralLengths(stream, lengths);
           },
           {});
     },
     "a.tgz",
     {"ShowError(0,@)"},
     {{"first", "first"}},
     {"ok"}},
    {"incomplete_literal_code",
     [] {
       return StoredFirstThen(
           [](DeflateBitWriter& stream) {
             std::vector<uint8_t> lengths(257, 0);
             lengths[0] = 2;  // half the code space is used
             lengths[256] = 2;
             DynamicWithLiteralLengths(stream, lengths);
             stream.Code(3, 2);  // a code that is not in the set
           },
           {});
     },
     "a.tgz",
     {"ShowError(0,@)"},
     {{"first", "first"}},
     {"ok"}},
    {"reserved_block_type",
     [] {
       return StoredFirstThen([](DeflateBitWriter& stream) { stream.BlockHeader(true, 3); }, {});
     },
     "a.tgz",
     {"ShowError(0,@)"},
     {{"first", "first"}},
     {"ok"}},
    {"distance_before_the_start_copies_zeros",
     [] {
       // Behind the first entry: a header for "zeros" of 516 bytes, whose data is two
       // matches that reach 30000 bytes back, before the stream's first byte.
       static Bytes header = File("zeros", 516).Build();
       DeflateBitWriter stream;
       TarArchiveBuilder first;
       first.Add(File("first", 5), "first").AddRaw(header);
       StoredPart(stream, first.Bytes());
       stream.BlockHeader(/*last=*/true, deflate::kBlockFixed);
       stream.FixedMatch(258, 30000);
       stream.FixedMatch(258, 30000);
       for (int i = 0; i < 508 + 1024; ++i)
         stream.FixedLiteral(0);
       stream.FixedEnd();
       Bytes decoded = first.Bytes();
       decoded.resize(decoded.size() + 516 + 508 + 1024, 0);
       return testing::MemberOfStream(stream.Bytes(), decoded);
     },
     "a.tgz",
     {},
     {{"first", "first"}, {"zeros", std::string(516, '\0')}},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileTable, ::testing::ValuesIn(kCases), testing::CaseName{});

// --- What already stands in the destination ------------------------------------------

// The same invariants when the outputs meet what stood in the destination before the
// extraction: a link to a directory outside, planted where the entries' directories go; a
// hard link to a file outside at an output path, which the host agrees to replace; a FIFO
// at an output path. The host creates the directories it is asked for as a real one does,
// following whatever links it meets, so a call it should not have had shows outside.
enum class Planted {
  kDirectoryLink,             // a link to the directory that holds the canary
  kFileLink,                  // a link to the canary
  kHardLinkToCanary,          // another name of the canary
  kHardLinkToReadOnlyCanary,  // the same, the canary made read-only first
  kFifo,
};

struct PlantedCase {
  const char* what;
  Planted planted;
  const char* at;  // where it stands, in the destination
  Bytes (*make)();
  const char* archive_name;
  Strings errors;                                          // the reports, in order
  Strings created_paths;                                   // the CreateItemPath calls, in order
  std::vector<std::pair<std::string, std::string>> files;  // must exist with this content
};

// Puts what the row names at `at`; false where this system or build cannot make it. The
// Windows build makes no link or FIFO (under wine the call to make a link succeeds and
// makes nothing): fmthost's end-to-end tests meet them there, made on the Linux side.
bool Plant(Planted planted, const fs::path& at, const fs::path& outer) {
  std::error_code error;
  switch (planted) {
    case Planted::kDirectoryLink:
      fs::create_directory_symlink(outer, at, error);
      break;
    case Planted::kFileLink:
      fs::create_symlink(outer / "canary", at, error);
      break;
    case Planted::kHardLinkToReadOnlyCanary:
      fs::permissions(outer / "canary",
                      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                      error);
      if (!error)
        fs::create_hard_link(outer / "canary", at, error);
      break;
    case Planted::kHardLinkToCanary:
      fs::create_hard_link(outer / "canary", at, error);
      break;
    case Planted::kFifo:
#if defined(_WIN32)
      return false;
#else
      return ::mkfifo(at.string().c_str(), 0600) == 0;
#endif
  }
  return !error && fs::exists(fs::symlink_status(at));
}

// Everything below the root outside the destination and the inputs, with what it is: a
// file's bytes, a link's target, or the kind of anything else.
std::vector<std::pair<std::string, std::string>> Surroundings(const Destination& where) {
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& entry : fs::recursive_directory_iterator(where.Root())) {
    // As text: fs::relative would follow a link and name its target instead.
    const std::string name = entry.path().lexically_relative(where.Root()).generic_string();
    if (name.rfind("outer/inner/dest", 0) == 0 || name.rfind("in", 0) == 0)
      continue;
    std::string what = entry.is_symlink()        ? "link to " + fs::read_symlink(entry).string()
                       : entry.is_directory()    ? "directory"
                       : entry.is_regular_file() ? Text(testing::ReadFile(entry.path().string()))
                                                 : "other";
    seen.emplace_back(name, std::move(what));
  }
  std::sort(seen.begin(), seen.end());
  return seen;
}

class HostileDiskState : public HostileArchiveTest,
                         public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(HostileDiskState, ChangesNothingOutsideWhateverStandsInTheDestination) {
  const PlantedCase& row = GetParam();
  if (!Plant(row.planted, InDest(row.at), where_.Root() / "outer"))
    GTEST_SKIP() << "what the case plants cannot be made here";
  const auto before = Surroundings(where_);
  EXPECT_EQ(Run(row.make(), row.archive_name), 1);
  EXPECT_EQ(Errors(), row.errors);
  EXPECT_EQ(fake_.CallsNamed({"CreateItemPath"}), row.created_paths);
  for (const auto& [name, content] : row.files) {
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(InDest(name)))) << name;
    EXPECT_EQ(Text(testing::ReadFile(InDest(name).string())), content) << name;
  }
  EXPECT_EQ(Surroundings(where_), before);
  EXPECT_EQ(testing::ReadFile((where_.Root() / "outer" / "canary").string()),
            Destination::Canary());
  EXPECT_EQ(testing::ReadFile(archive_path_), archive_) << "the archive was changed";
  // No link appears, and no file holds the canary's bytes. What was planted is left out: a
  // link may stay, and what replaced it is in the row's files.
  for (const auto& entry : fs::recursive_directory_iterator(where_.Dest())) {
    if (entry.path() == InDest(row.at))
      continue;
    if (entry.is_symlink()) {
      ADD_FAILURE() << entry.path() << " is a link";
    } else if (entry.is_regular_file()) {
      EXPECT_EQ(Text(testing::ReadFile(entry.path().string())).find(kCanary), std::string::npos)
          << entry.path();
    }
  }
}

const PlantedCase kPlantedCases[] = {
    // --- A link to a directory outside, where the entries' directories go ---
    {"directory_link_on_the_way_to_a_file",
     Planted::kDirectoryLink,
     "d",
     [] {
       return TarWith({{File("d/a/b/x"), "bad"}});
     },
     "a.tgz",
     {testing::RecordName("ShowError(10,d/a/b/x)")},
     {"CreateItemPath(ok)"},
     {kOk}},
    {"directory_link_on_the_way_to_a_directory",
     Planted::kDirectoryLink,
     "d",
     [] {
       return TarWith({{Directory("d/a/b/"), ""}});
     },
     "a.tgz",
     {testing::RecordName("ShowError(10,d/a/b)")},
     {"CreateItemPath(ok)"},
     {kOk}},
    {"directory_link_in_place_of_a_directory",
     Planted::kDirectoryLink,
     "d",
     [] {
       return TarWith({{Directory("d/"), ""}, {File("d/x"), "bad"}});
     },
     "a.tgz",
     {"ShowError(10,d)", testing::RecordName("ShowError(10,d/x)")},
     {"CreateItemPath(ok)"},
     {kOk}},
    {"directory_link_on_the_way_to_a_link",
     Planted::kDirectoryLink,
     "d",
     [] {
       return TarWith({{Link('1', "d/a/l", "ok"), ""}});
     },
     "a.tgz",
     {testing::RecordName("ShowError(10,d/a/l)")},
     {"CreateItemPath(ok)"},
     {kOk}},
    {"directory_link_on_the_way_to_a_gzip_file",
     Planted::kDirectoryLink,
     "d",
     [] { return GzipNamed("d/a/b/x"); },
     "a.gz",
     {"ShowError(10,d/a/b/x)"},
     {},
     {}},

    // --- Another name of a file outside, at an output the host agreed to replace ---
    {"hard_link_to_an_outside_file_at_a_file",
     Planted::kHardLinkToCanary,
     "h",
     [] {
       return TarWith({{File("h"), "new"}});
     },
     "a.tgz",
     {},
     {"CreateItemPath(h)", "CreateItemPath(ok)"},
     {{"h", "new"}, kOk}},
    {"hard_link_to_an_outside_file_at_a_gzip_file",
     Planted::kHardLinkToCanary,
     "h",
     [] { return GzipNamed("h"); },
     "a.gz",
     {},
     {"CreateItemPath(h)"},
     {{"h", "bad"}}},
    {"hard_link_to_an_outside_file_at_a_link_copy",
     Planted::kHardLinkToCanary,
     "h",
     [] {
       return TarWith({{Link('1', "h", "ok"), ""}});
     },
     "a.tgz",
     {},
     {"CreateItemPath(h)", "CreateItemPath(ok)"},
     {{"h", "ok"}, kOk}},
// Windows keeps a read-only file from being removed; Linux asks only the directory.
#if !defined(_WIN32)
    {"hard_link_to_a_read_only_outside_file",
     Planted::kHardLinkToReadOnlyCanary,
     "h",
     [] {
       return TarWith({{File("h"), "new"}});
     },
     "a.tgz",
     {},
     {"CreateItemPath(h)", "CreateItemPath(ok)"},
     {{"h", "new"}, kOk}},
#endif

    // --- A link to a file outside ---
    // A link at an output path is replaced, whatever it leads to.
    {"file_link_at_a_file",
     Planted::kFileLink,
     "f",
     [] {
       return TarWith({{File("f"), "new"}});
     },
     "a.tgz",
     {},
     {"CreateItemPath(f)", "CreateItemPath(ok)"},
     {{"f", "new"}, kOk}},
    {"file_link_at_a_gzip_file",
     Planted::kFileLink,
     "f",
     [] { return GzipNamed("f"); },
     "a.gz",
     {},
     {"CreateItemPath(f)"},
     {{"f", "bad"}}},
    {"file_link_as_a_link_target",
     Planted::kFileLink,
     "t",
     [] {
       return TarWith({{Link('1', "copy", "t"), ""}});
     },
     "a.tgz",
     Missing("t", "copy"),
     {"CreateItemPath(copy)", "CreateItemPath(ok)"},
     {kOk}},

    // --- A FIFO, which would take what fits its buffer and then block ---
    {"fifo_at_a_large_file",
     Planted::kFifo,
     "p",
     [] {
       return TarWith({{File("p"), Text(testing::CompressibleData(100000))}});
     },
     "a.tgz",
     {"ShowError(10,p)"},
     {"CreateItemPath(p)", "CreateItemPath(ok)"},
     {kOk}},
    {"fifo_at_a_gzip_file",
     Planted::kFifo,
     "p",
     [] { return GzipNamed("p"); },
     "a.gz",
     {"ShowError(10,p)"},
     {"CreateItemPath(p)"},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, HostileDiskState, ::testing::ValuesIn(kPlantedCases),
                         testing::CaseName{});

#if !defined(_WIN32)
// A hard link to the canary in a directory the user may not write: only root can remove
// the old name, and anyone else is refused, with the system's reason, rather than have the
// file opened in place and the canary rewritten through it. The suite runs as root and as
// an unprivileged user (tests/end_to_end/as_unprivileged_user.sh), so both ways are met.
TEST_F(HostileArchiveTest, AHardLinkInADirectoryTheUserCannotWriteIsNeverWrittenThrough) {
  const fs::path locked = InDest("locked");
  fs::create_directory(locked);
  fs::create_hard_link(where_.Root() / "outer" / "canary", locked / "h");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const bool privileged = ::geteuid() == 0;
  EXPECT_EQ(Run(TarWith({{File("locked/h"), "new"}}), "a.tgz"), 1);
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(testing::ReadFile((where_.Root() / "outer" / "canary").string()),
            Destination::Canary());
  if (privileged) {
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Text(testing::ReadFile((locked / "h").string())), "new");
  } else {
    EXPECT_EQ(Errors(), Strings{testing::RecordName("ShowError(10,locked/h)")});
    EXPECT_EQ(fake_.error_reasons, std::vector<int>{EACCES});
    EXPECT_EQ(fs::hard_link_count(locked / "h"), 2u);
  }
  EXPECT_EQ(Text(testing::ReadFile(InDest("ok").string())), "ok");
}
#endif

// --- Archives cut short -------------------------------------------------------------

// Three entries of different sizes, the middle one past the 32 KiB window.
TarArchiveBuilder ThreeEntries() {
  TarArchiveBuilder tar;
  tar.Add(File("one", 700), Text(testing::CompressibleData(700, 1)))
      .Add(File("two", 40000), Text(testing::CompressibleData(40000, 2)))
      .Add(File("three", 3), "end")
      .End();
  return tar;
}

std::string Original(const std::string& name) {
  if (name == "one")
    return Text(testing::CompressibleData(700, 1));
  if (name == "two")
    return Text(testing::CompressibleData(40000, 2));
  return name == "three" ? "end" : "";
}

// Cut anywhere, an archive keeps what came before the cut and says that it is damaged; a
// file is never more or other than the start of what the archive holds for it.
TEST_F(HostileArchiveTest, CompressedDataCutAtManyPointsIsReportedAndKeepsOnlyTrueBytes) {
  const Bytes whole = Compress(ThreeEntries().Bytes());
  for (size_t cut = 10; cut < whole.size(); cut += cut < 200 ? 7 : 61) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(whole.size()));
    ClearDestination();
    EXPECT_EQ(Run(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)), "c.tgz"),
              1);
    EXPECT_FALSE(Errors().empty());
    for (const std::string& name : FilesInside()) {
      const std::string content = Text(testing::ReadFile(InDest(name).string()));
      EXPECT_EQ(Original(name).compare(0, content.size(), content), 0) << name;
    }
    ExpectNothingEscaped();
  }
}

// The tar itself cut (then compressed whole): at a block boundary the walk ends without a
// word; inside a header it is a bad header; inside data the entry is cut short, reported
// by its name and removed. The entries that lie wholly before the cut come out whole, and
// no file is there that is not whole.
TEST_F(HostileArchiveTest, TarCutAtManyPointsKeepsTheEntriesBeforeTheCut) {
  const Bytes tar = ThreeEntries().Bytes();
  // Where each entry ends, its data padded.
  const std::vector<std::pair<std::string, size_t>> ends = {
      {"one", 512 + 1024}, {"two", 1536 + 512 + 40448}, {"three", 42496 + 1024}};
  for (size_t cut = 1; cut < tar.size(); cut += cut < 2100 ? 37 : 997) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ClearDestination();
    EXPECT_EQ(
        Run(Compress(Bytes(tar.begin(), tar.begin() + static_cast<std::ptrdiff_t>(cut))), "t.tgz"),
        1);
    for (const auto& [name, end] : ends) {
      if (end <= cut || fs::exists(fs::symlink_status(InDest(name)))) {
        EXPECT_EQ(Text(testing::ReadFile(InDest(name).string())), Original(name)) << name;
      }
    }
    for (const std::string& error : Errors()) {
      const bool names_a_cut_entry = std::any_of(ends.begin(), ends.end(), [&](const auto& entry) {
        return error == "ShowError(6," + entry.first + ")" && entry.second > cut;
      });
      EXPECT_TRUE(error == "ShowError(4,null)" || names_a_cut_entry) << error;
    }
    ExpectNothingEscaped();
  }
}

// --- Links that multiply the tree -----------------------------------------------------

// Every level holds two directory links to the level before it, so level k would hold 2^k
// copies of the first one's file: the budget stops the copies, the links past it fail as
// missing targets and leave nothing, and what was written stays within the budget.
TEST_F(HostileArchiveTest, DirectoryLinksThatDoubleTheTreeStopAtTheBudget) {
  constexpr int kLevels = 24;
  constexpr uint64_t kBudget = 200000;
  const std::string data = Text(testing::CompressibleData(1000));
  TarArchiveBuilder tar;
  tar.Add(Directory("d0/")).Add(File("d0/f", data.size()), data);
  for (int level = 1; level <= kLevels; ++level) {
    const std::string before = "../d" + std::to_string(level - 1);
    const std::string here = "d" + std::to_string(level);
    tar.Add(Link('2', here + "/a", before)).Add(Link('2', here + "/b", before));
  }
  tar.End();
  context_->tar_extractor.LimitLinkCopies(kBudget);
  EXPECT_EQ(Run(Compress(tar.Bytes()), "double.tgz"), 1);

  EXPECT_LE(where_.BytesInside(), data.size() + kBudget);
  EXPECT_EQ(Text(testing::ReadFile(InDest("d3/b/a/b/f").string())), data) << "early levels copied";
  const Strings errors = Errors();
  ASSERT_FALSE(errors.empty());
  ASSERT_EQ(errors.size() % 2, 0u);
  for (size_t i = 0; i < errors.size(); i += 2) {
    // "ShowError(1,../dK (dL\a --> ../dK))": the link path is inside the parentheses.
    const size_t open = errors[i].find(" (");
    const size_t arrow = errors[i].find(" --> ");
    ASSERT_EQ(errors[i].rfind("ShowError(1,../d", 0), 0u) << errors[i];
    ASSERT_NE(open, std::string::npos);
    ASSERT_NE(arrow, std::string::npos);
    std::string link = errors[i].substr(open + 2, arrow - open - 2);
    EXPECT_FALSE(fs::exists(fs::symlink_status(InDest(link)))) << link << " was left behind";
    EXPECT_EQ(errors[i + 1], "ShowError(15,null)");
  }
  ExpectNothingEscaped();
}

// Directory links to a tree larger than the budget: each fails as a missing target and
// leaves nothing. Measuring a tree that does not fit is paid for, so the walking of the
// whole pass ends with the budget: it grows with the links plus the budget, not with the
// links times the tree (counted in the entries the copier walked).
TEST_F(HostileArchiveTest, DirectoryLinksPastTheBudgetWalkTheirTreeOnlyAsFarAsTheBudgetReaches) {
  constexpr uint64_t kBudget = 100000;
  constexpr int kEntries = 400;  // kEntries * LinkCopier::kEntryCost passes kBudget
  constexpr int kLinks = 300;
  TarArchiveBuilder tar;
  tar.Add(Directory("t/"));
  for (int i = 0; i < kEntries; ++i)
    tar.Add(File("t/" + std::to_string(i)));
  Strings expected;
  for (int i = 0; i < kLinks; ++i) {
    const std::string link = "l" + std::to_string(i);
    tar.Add(Link('2', link, "t"));
    for (std::string& report : Missing("t", link))
      expected.push_back(std::move(report));
  }
  tar.End();
  context_->tar_extractor.LimitLinkCopies(kBudget);
  EXPECT_EQ(Run(Compress(tar.Bytes()), "wide.tgz"), 1);
  EXPECT_EQ(Errors(), expected);
  for (int i = 0; i < kLinks; ++i)
    EXPECT_FALSE(fs::exists(fs::symlink_status(InDest("l" + std::to_string(i))))) << i;
  EXPECT_LE(context_->link_copier.EntriesWalked(), kBudget / LinkCopier::kEntryCost + 2 * kLinks);
  ExpectNothingEscaped();
}

TEST_F(HostileArchiveTest, FileCopiesPastTheBudgetAreStoppedAndDeleted) {
  const std::string data = Text(testing::CompressibleData(40000));
  TarArchiveBuilder tar;
  tar.Add(File("f", data.size()), data);
  for (const char* name : {"l1", "l2", "l3", "l4"})
    tar.Add(Link('1', name, "f"));
  tar.End();
  // Room for two copies and their entries, and part of a third.
  context_->tar_extractor.LimitLinkCopies(2 * (40000 + 512) + 20000);
  EXPECT_EQ(Run(Compress(tar.Bytes()), "files.tgz"), 1);
  EXPECT_EQ(Errors(), Join({Missing("f", "l3"), Missing("f", "l4")}));
  EXPECT_EQ(FilesInside(), (Strings{"f", "l1", "l2"}));
  EXPECT_EQ(Text(testing::ReadFile(InDest("l2").string())), data);
  ExpectNothingEscaped();
}

// --- What a directory link's copy meets ----------------------------------------------

// A directory link whose copy goes into a directory that is there already: the directory
// "l" holds "t", and the tar holds "t" and the link "l -> t", so the copy of t lands in
// l/t, over what is there.
TarArchiveBuilder TreeAndLinkIntoIt(const std::string& file, const std::string& data) {
  TarArchiveBuilder tar;
  tar.Add(Directory("t/"))
      .Add(File("t/" + file, data.size()), data)
      .Add(File("t/b", 2), "bb")
      .Add(Link('2', "l", "t"));
  tar.End();
  return tar;
}

// Makes a symbolic link to a directory; false where the build's library makes none (the
// Windows build under wine reports success and makes nothing).
bool MakeDirectoryLink(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_directory_symlink(target, link, error);
  return !error && fs::is_symlink(fs::symlink_status(link));
}

TEST_F(HostileArchiveTest, ADirectoryLinksCopyLeavesTheArchiveItMeetsAlone) {
  const fs::path archive = testing::MadeDirectory(InDest("l/t")) / "a.tgz";
  EXPECT_EQ(RunFrom(archive, Compress(TreeAndLinkIntoIt("a.tgz", "bad").Bytes())), 1);
  EXPECT_EQ(Errors(), (Strings{testing::RecordName("ShowError(10,l/t/a.tgz)")}));
  EXPECT_EQ(Text(testing::ReadFile(InDest("l/t/b").string())), "bb") << "the rest is copied";
  ExpectNothingEscaped();
}

// A file where the copy writes, which is a hard link to the canary: the copy replaces the
// name, and the file outside keeps its bytes.
TEST_F(HostileArchiveTest, ADirectoryLinksCopyReplacesAHardLinkRatherThanWritingThroughIt) {
  std::error_code error;
  fs::create_directories(InDest("l/t"));
  fs::create_hard_link(where_.Root() / "outer" / "canary", InDest("l/t/f"), error);
  if (error)
    GTEST_SKIP() << "hard links cannot be made here";
  EXPECT_EQ(Run(Compress(TreeAndLinkIntoIt("f", "new").Bytes()), "a.tgz"), 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(Text(testing::ReadFile(InDest("l/t/f").string())), "new");
  ExpectNothingEscaped();
}

// A directory link planted where the copy would make a directory: the copy does not go
// through it, and says that it is incomplete.
TEST_F(HostileArchiveTest, ALinkWhereADirectoryLinksCopyWouldGoIsReportedAndNotFollowed) {
  fs::create_directories(InDest("l"));
  if (!MakeDirectoryLink(where_.Root() / "outer", InDest("l/t")))
    GTEST_SKIP() << "symbolic links cannot be made here";
  EXPECT_EQ(Run(Compress(TreeAndLinkIntoIt("f", "new").Bytes()), "a.tgz"), 1);
  EXPECT_EQ(Errors(), (Strings{"ShowError(7,null)"}));
#if !defined(_WIN32)
  EXPECT_EQ(fake_.error_reasons, std::vector<int>{ENOTDIR}) << "the reason for the failure";
#endif
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(InDest("l/t"))));
  fs::remove(InDest("l/t"));
  ExpectNothingEscaped();
}

#if defined(_WIN32)
// A directory on Windows has a second, short name (8.3), which the text of a path does not
// tell from another directory's: a link stored below the short name, to the directory
// under its long name, would copy the tree into itself. The copy asks the file system,
// and leaves the link alone as it leaves any link to its own directory or one above.
TEST_F(HostileArchiveTest, ADirectoryLinkBelowItsTargetsShortNameCopiesNothing) {
  const std::string long_name = "a_directory_with_a_long_name";
  const fs::path directory = testing::MadeDirectory(InDest(long_name));
  char short_path[MAX_PATH];
  const DWORD length = ::GetShortPathNameA(directory.string().c_str(), short_path, MAX_PATH);
  const std::string short_name = fs::path(short_path).filename().string();
  if (length == 0 || length >= MAX_PATH || short_name == long_name)
    GTEST_SKIP() << "no short names here";
  const std::string data = Text(testing::CompressibleData(1000));
  TarArchiveBuilder tar;
  tar.Add(Directory(long_name + "/"))
      .Add(File(long_name + "/f", data.size()), data)
      .Add(Link('2', short_name + "/l", long_name))
      .End();
  context_->tar_extractor.LimitLinkCopies(1 << 20);
  EXPECT_EQ(Run(Compress(tar.Bytes()), "short.tgz"), 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_FALSE(fs::exists(directory / "l"));
  EXPECT_EQ(FilesInside(), Strings{long_name + "/f"});
  ExpectNothingEscaped();
}
#endif

#if !defined(_WIN32)
// Only an unprivileged user meets a link it may not remove; root removes it. The suite
// runs once more as one (tests/CMakeLists.txt).
TEST_F(HostileArchiveTest, ADirectoryLinkAtTheLinkPathThatCannotBeRemovedIsReported) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may remove the link; the unprivileged run checks this";
  fs::create_directories(InDest("sub"));
  if (!MakeDirectoryLink(where_.Root() / "outer", InDest("sub/l")))
    GTEST_SKIP() << "symbolic links cannot be made here";
  fs::permissions(InDest("sub"),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  TarArchiveBuilder tar;
  tar.Add(Directory("t/")).Add(File("t/f", 3), "new").Add(Link('2', "sub/l", "../t")).End();
  EXPECT_EQ(Run(Compress(tar.Bytes()), "a.tgz"), 1);
  fs::permissions(InDest("sub"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(Errors(), (Strings{"ShowError(7,null)"}));
  EXPECT_EQ(fake_.error_reasons, std::vector<int>{EACCES});
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(InDest("sub/l"))));
  fs::remove(InDest("sub/l"));
  ExpectNothingEscaped();
}

// Each level of the tree holds one directory, deeper than the copy goes: what it copies
// is kept, and the copy is reported as incomplete.
TEST_F(HostileArchiveTest, ADirectoryLinksCopyOfATreeTooDeepIsReported) {
  constexpr int kLevels = 130;
  std::string deepest = "t";
  for (int level = 0; level < kLevels; ++level)
    deepest += "/d";
  const std::string long_name = deepest + "/f";
  TarArchiveBuilder tar;
  tar.Add(Directory("t/"))
      .Add(TarHeaderBuilder().Name("././@LongLink").Type('L').Size(long_name.size() + 1), long_name)
      .Add(File("short", 4), "deep")
      .Add(Link('2', "l", "t"))
      .End();
  EXPECT_EQ(Run(Compress(tar.Bytes()), "deep.tgz"), 1);
  EXPECT_EQ(Errors(), (Strings{"ShowError(7,null)"}));
  EXPECT_EQ(fake_.error_reasons, std::vector<int>{0}) << "no system call failed";
  ASSERT_TRUE(fs::exists(InDest(long_name))) << "the tree is there to be copied";
  std::string copied = "l";
  for (int level = 0; level < 128; ++level)
    copied += "/d";
  EXPECT_TRUE(fs::is_directory(InDest(copied)));
  EXPECT_FALSE(fs::exists(InDest(copied + "/d")));
  ExpectNothingEscaped();
}

// A write that fails part way through the copy, as on a full disk: a file size limit set
// once the archive's own files are out makes the copy's write fail. The partial file goes
// and the failure is reported.
TEST_F(HostileArchiveTest, ADirectoryLinksCopyThatCannotBeWrittenIsReported) {
  const std::string data = Text(testing::CompressibleData(100000));
  TarArchiveBuilder tar;
  tar.Add(Directory("t/")).Add(File("t/big", data.size()), data).Add(Link('2', "l", "t")).End();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  fake_.after_create_item_path = [saved](const char* path) {
    if (std::string(path) == "l") {
      rlimit small = saved;
      small.rlim_cur = 65536;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
  };
  const int32_t result = Run(Compress(tar.Bytes()), "big.tgz");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Errors(), (Strings{"ShowError(7,null)"}));
  EXPECT_EQ(fake_.error_reasons, std::vector<int>{EFBIG});
  EXPECT_EQ(Text(testing::ReadFile(InDest("t/big").string())), data);
  EXPECT_FALSE(fs::exists(InDest("l/big"))) << "a partial copy is left";
  ExpectNothingEscaped();
}
#endif

// --- Many entries -------------------------------------------------------------------

// Work grows with the number of entries, never with its square: counted as host calls and
// polls per entry, which a pass that rescanned its list or its stream would exceed.
TEST_F(HostileArchiveTest, TenThousandLinksAreCopiedWithBoundedWorkEach) {
  // Under wine each copy's file-system calls take milliseconds: a tenth of them there.
#if defined(_WIN32)
  constexpr int kLinks = 1000;
#else
  constexpr int kLinks = 10000;
#endif
  TarArchiveBuilder tar;
  tar.Add(File("f", 1), "x");
  for (int i = 0; i < kLinks; ++i)
    tar.Add(Link('1', "l" + std::to_string(i), i == 0 ? "f" : "l" + std::to_string(i - 1)));
  tar.End();
  EXPECT_EQ(Run(Compress(tar.Bytes()), "links.tgz"), 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(FilesInside().size(), kLinks + 1u);
  EXPECT_EQ(Text(testing::ReadFile(InDest("l" + std::to_string(kLinks - 1)).string())), "x");
  EXPECT_LE(fake_.call_count, 12u * kLinks);
  ExpectNothingEscaped();
}

TEST_F(HostileArchiveTest, AHundredThousandTinyEntriesAreTestedWithBoundedWorkEach) {
  constexpr int kEntries = 100000;
  TarArchiveBuilder tar;
  for (int i = 0; i < kEntries; ++i)
    tar.Add(File(std::to_string(i)));
  tar.End();
  fake_.log_data_traffic = false;
  EXPECT_EQ(Run(Compress(tar.Bytes()), "many.tgz", {.testing = true}), 1);
  EXPECT_EQ(listed_, static_cast<uint64_t>(kEntries));
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(fake_.CallsNamed({"ShowItemName"}).size(), static_cast<size_t>(kEntries));
  EXPECT_LE(fake_.call_count, 6u * kEntries);
  EXPECT_LE(fake_.polls, 2 * kEntries);
  ExpectNothingEscaped();
}

// --- Decompression bombs ------------------------------------------------------------

// Builds that decode many times slower (sanitizers, and Windows under wine) decode a
// smaller bomb; the real one, past 1 GiB, is decoded natively.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
constexpr bool kSlowBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif
#else
constexpr bool kSlowBuild = false;
#endif
constexpr uint64_t kBombMatches =
    (kSlowBuild ? (uint64_t{96} << 20) : (uint64_t{1} << 30)) / 258 + 1;
constexpr uint64_t kBombSize = 1 + 258 * kBombMatches;

// One dynamic block of one zero byte and kBombMatches matches of 258 bytes at distance 1,
// whose length symbol and distance have one-bit codes: two bits per 258 bytes.
void BombBlock(DeflateBitWriter& stream) {
  std::vector<uint8_t> literal_lengths(286, 0);
  literal_lengths[0] = 2;
  literal_lengths[256] = 2;
  literal_lengths[285] = 1;
  const testing::DynamicCode code = testing::MakeDynamicCode(literal_lengths, {1, 1});
  stream.DynamicHeader(/*last=*/true, code);
  stream.DynamicLiteral(code, 0);
  // Both one-bit codes are 0: the matches are a run of zero bits.
  ASSERT_EQ(code.literal_codes[285], 0u);
  ASSERT_EQ(code.distance_codes[0], 0u);
  for (uint64_t bits = 2 * kBombMatches; bits > 0;) {
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(bits, 32));
    stream.Bits(0, piece);
    bits -= piece;
  }
  stream.DynamicLiteral(code, 256);
}

// The CRC-32 of count zero bytes.
uint32_t CrcOfZeros(uint64_t count, uint32_t crc = 0) {
  static const Bytes zeros(1 << 20, 0);
  for (; count > 0;) {
    const auto piece = static_cast<uInt>(std::min<uint64_t>(count, zeros.size()));
    crc = static_cast<uint32_t>(crc32(crc, zeros.data(), piece));
    count -= piece;
  }
  return crc;
}

Bytes Trailer(uint32_t crc, uint64_t size) {
  Bytes trailer;
  for (int shift = 0; shift < 32; shift += 8)
    trailer.push_back(static_cast<uint8_t>(crc >> shift));
  for (int shift = 0; shift < 32; shift += 8)
    trailer.push_back(static_cast<uint8_t>(size >> shift));
  return trailer;
}

TEST_F(HostileArchiveTest, APlainBombStreamsThroughInBoundedMemory) {
  DeflateBitWriter stream;
  BombBlock(stream);
  const Bytes archive = testing::Concat(
      {testing::GzipMember{}.Header(), stream.Bytes(), Trailer(CrcOfZeros(kBombSize), kBombSize)});
  ASSERT_LT(archive.size(), kBombSize / 1000);
  fake_.log_data_traffic = false;
  EXPECT_EQ(Run(archive, "bomb.gz", {.testing = true}), 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(fake_.received_bytes, kBombSize);
  EXPECT_EQ(context_->stream.Held(), 0u) << "a plain stream passes through the buffer";
  EXPECT_TRUE(FilesInside().empty());
  ExpectNothingEscaped();
}

TEST_F(HostileArchiveTest, ABombInsideACompressedTarStopsAtTheBuffersCap) {
  // The cap is lowered in the slow builds, so that they reach it as soon.
  if (kSlowBuild)
    context_->stream.SetHeldLimit(16u << 20);
  const Bytes header = File("bomb", kBombSize).Build();
  DeflateBitWriter stream;
  StoredPart(stream, header);
  BombBlock(stream);
  const Bytes archive = testing::Concat(
      {testing::GzipMember{}.Header(), stream.Bytes(),
       Trailer(CrcOfZeros(kBombSize, static_cast<uint32_t>(crc32(0, header.data(), 512))),
               512 + kBombSize)});
  fake_.log_data_traffic = false;
  EXPECT_EQ(Run(archive, "bomb.tgz", {.testing = true}), 1);
  // The buffer's failure is the report, and the entry it cut names itself; the stream that
  // was never decoded whole is not called damaged on top.
  EXPECT_EQ(Errors(), (Strings{"ShowError(5,null)", "ShowError(6,bomb)"}));
  EXPECT_LE(fake_.received_bytes, uint64_t{gzip::DecodedStream::kMaxHeld});
  EXPECT_EQ(context_->stream.Held(), 0u) << "the buffer is released at the end";
  ExpectNothingEscaped();
}

}  // namespace
}  // namespace gzfmt::plugin
