// fmthost's service table, called the way the plug-in calls it: through the slots of
// the table, with the slot types of the boundary.
#include "fmthost/host_services.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fmthost/cancel.h"
#include "fmthost/crc32.h"
#include "fmthost/system_error.h"
#include "host/records.h"
#include "tests/support/system_names.h"
#include "tests/support/temp_dir.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace fmthost {
namespace {

namespace host = gzfmt::host;

// A stream whose text can be read back.
class CapturedStream {
 public:
  // std::tmpfile opens the file in binary update mode, so what the host writes reads back byte for
  // byte, and the file is removed when it is closed.
  CapturedStream() : stream_(std::tmpfile()) {}
  ~CapturedStream() {
    if (stream_ != nullptr)
      std::fclose(stream_);
  }
  // Two copies would hold the same FILE* and close it twice, so the object stays with the fixture
  // and lends out the pointer through Stream().
  CapturedStream(const CapturedStream&) = delete;
  CapturedStream& operator=(const CapturedStream&) = delete;

  std::FILE* Stream() const { return stream_; }
  // Text() returns all that was written so far and can be called repeatedly, even between writes.
  // Several tests use it once in an expectation and again in that expectation's failure message.
  std::string Text() const {
    std::fflush(stream_);
    // The position serves as the length, which holds because writing leaves it at the end of the
    // file.
    const long length = std::ftell(stream_);
    std::string text(static_cast<size_t>(length), '\0');
    // C streams need a flush or a reposition between writing and reading. The rewind meets that
    // rule and also starts the read at the first byte.
    std::rewind(stream_);
    const size_t got = std::fread(text.data(), 1, text.size(), stream_);
    text.resize(got);
    // Back to the end: the next write then appends, and the next Text() measures the whole file
    // instead of a part of it.
    std::fseek(stream_, 0, SEEK_END);
    return text;
  }

 private:
  std::FILE* stream_;
};

// Each test builds its own CommandContext from Settings(), takes typed functions out of its table
// with Slot() and checks the return values, the captured streams or the counters of the context.
// The contexts are locals of the test bodies, so they are gone before the streams they write to
// are closed.
class ServicesTest : public ::testing::Test {
 protected:
  // The cancelled state is cleared by a free function and belongs to no context, so it could
  // outlive the test that raised it. Clearing it on both sides keeps the tests independent of
  // their order.
  void SetUp() override { ClearCancel(); }
  void TearDown() override { ClearCancel(); }

  // Both streams go to temporary files, so nothing here writes to a terminal. Tests change the
  // returned copy before they build a context from it.
  CommandSettings Settings() {
    CommandSettings settings;
    settings.out = out_.Stream();
    settings.err = err_.Stream();
    return settings;
  }

  template <typename Fn>
  static Fn Slot(const CommandContext& context, host::ServiceSlot slot) {
    // The table does not carry the function's type, so the compiler cannot check Fn against the
    // slot. A call through the wrong type is undefined behaviour: the type and the slot constant
    // have to be changed together.
    return reinterpret_cast<Fn>(context.Table().slots[slot]);
  }

  std::string TempPath(const std::string& name) const { return (temp_ / name).string(); }

  // An item record as the plug-in passes it to IsItemSelected.
  static std::vector<uint8_t> Item(const char* name) {
    // Fields other than the name stay zero. The caller owns the bytes; where Item(...).data() is
    // passed directly, the temporary vector lives until the end of that full expression, long
    // enough for the call.
    std::vector<uint8_t> record(host::ListItemRef::kRecordSize, 0);
    host::ListItemRef(record.data()).SetName(name);
    return record;
  }

  CapturedStream out_;
  CapturedStream err_;
  gzfmt::testing::TempDir temp_dir_;
  // Initialised from temp_dir_, so it has to be declared after it: members are constructed in the
  // order of their declaration.
  const std::filesystem::path temp_ = temp_dir_.Path();
};

TEST_F(ServicesTest, FillsExactlyTheSlotsThePlugInCalls) {
  CommandContext context(Settings());
  // These are literal slot numbers, not the host:: constants, so the test does not follow along
  // when a constant is renumbered.
  const std::vector<size_t> called = {1, 2, 3, 5, 6, 7, 8, 9, 11, 12, 14, 17, 26};
  for (size_t slot = 0; slot < host::kServiceSlotCount; ++slot) {
    const bool expected = std::find(called.begin(), called.end(), slot) != called.end();
    // Checks both directions: a listed slot left null fails, and so does an unlisted slot that has
    // been filled.
    EXPECT_EQ(context.Table().slots[slot] != nullptr, expected) << "slot " << slot;
  }
}

TEST_F(ServicesTest, UpdateCrcIsTheRunningUpdate) {
  CommandContext context(Settings());
  const auto update = Slot<host::UpdateCrcFn>(context, host::kUpdateCrc);
  const std::string check = "123456789";
  // The slot inverts neither the start value nor the result; that is up to the caller. Splitting
  // the text into 4 and 5 bytes shows that one result can be fed back in as the next start value.
  const uint32_t first = update(0xFFFFFFFFu, check.data(), 4);
  const uint32_t running = update(first, check.data() + 4, 5);
  // 0xCBF43926 is the well-known CRC-32 of "123456789", reached after the final inversion.
  EXPECT_EQ(~running, 0xCBF43926u);
}

TEST_F(ServicesTest, PointToFileNamePointsIntoTheArgument) {
  CommandContext context(Settings());
  const auto point = Slot<host::PointToFileNameFn>(context, host::kPointToFileName);
  const char* path = "a\\b/c.txt";
  // Comparing pointers, not texts, rules out a copy. The last separator is the '/' at index 3, so
  // the name starts at index 4, whether or not '\' counts as a separator.
  EXPECT_EQ(point(path), path + 4);
}

TEST_F(ServicesTest, UnixTimeToDosTimePacksTheTime) {
  CommandContext context(Settings());
  const auto convert = Slot<host::UnixTimeToDosTimeFn>(context, host::kUnixTimeToDosTime);
  // 1709214331 is 2024-02-29 13:45:31 UTC. The date half is 44 << 9 | 2 << 5 | 29 = 0x585D,
  // counting years from 1980; the time half is 13 << 11 | 45 << 5 | 15 = 0x6DAF. Seconds are
  // stored halved, so 31 comes back as 30.
  EXPECT_EQ(convert(1709214331u, 0), 0x585D6DAFu);  // UTC when local is 0
  // 0x0021 is 1 << 5 | 1 with year 0: 1 January 1980, the earliest date the format can hold. The
  // local flag makes no difference, since no time zone moves 1970 past 1980.
  EXPECT_EQ(convert(0u, 1), 0x00210000u);           // before 1980 clamps
}

TEST_F(ServicesTest, IsItemSelectedMatchesTheItemsName) {
  CommandSettings settings = Settings();
  settings.patterns = {"docs/*.txt"};
  CommandContext context(settings);
  const auto selected = Slot<host::IsItemSelectedFn>(context, host::kIsItemSelected);
  // A blank request is enough, as the patterns being matched come from the settings of the
  // context.
  const std::vector<uint8_t> request(2048, 0);
  using gzfmt::testing::RecordName;
  // Only the low byte of the answer is tested, here and for IsCancelled, so the upper bytes of the
  // returned value may hold anything.
  EXPECT_NE(selected(request.data(), Item(RecordName("docs/a.txt").c_str()).data()) & 0xFF, 0);
  EXPECT_EQ(selected(request.data(), Item(RecordName("src/a.txt").c_str()).data()) & 0xFF, 0);
  // On Linux "docs\a.txt" is one name, in no directory "docs".
  EXPECT_EQ((selected(request.data(), Item("docs\\a.txt").data()) & 0xFF) != 0,
            gzfmt::testing::kWindowsNames);
}

TEST_F(ServicesTest, CreateItemPathCreatesTheDirectoriesLeadingToIt) {
  CommandContext context(Settings());
  const auto create = Slot<host::CreateItemPathFn>(context, host::kCreateItemPath);
  // Neither d1 nor d2 exists yet, so one call has to create a chain of directories. The last
  // component is taken as the item itself and is left for the plug-in to create.
  create(TempPath(gzfmt::testing::RecordName("d1/d2/file")).c_str());
  EXPECT_TRUE(std::filesystem::is_directory(temp_ / "d1" / "d2"));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "d1" / "d2" / "file"));
}

TEST_F(ServicesTest, AskOverwriteWritesMissingAndKeepsExistingWithoutATerminal) {
  CommandContext context(Settings());
  const auto ask = Slot<host::AskOverwriteFn>(context, host::kAskOverwrite);
  // The unnamed stream closes at the end of the statement, so the file is complete on disk before
  // the slot looks for it.
  std::ofstream(TempPath("old")) << "x";
  EXPECT_EQ(ask(TempPath("new").c_str(), 1, 0x00210000u), 'Y');
  // The default settings neither force nor forbid replacing, and there is nobody to ask, so the
  // existing file wins.
  EXPECT_EQ(ask(TempPath("old").c_str(), 1, 0x00210000u), 'N');
  EXPECT_NE(err_.Text().find("exists and was kept"), std::string::npos) << err_.Text();
  // Keeping a file puts a note on the error stream but is no error, so it leaves the count alone.
  EXPECT_EQ(context.ErrorCount(), 0);
}

TEST_F(ServicesTest, AskOverwriteForceReplaces) {
  CommandSettings settings = Settings();
  settings.overwrite = OverwriteMode::kAlways;
  CommandContext context(settings);
  const auto ask = Slot<host::AskOverwriteFn>(context, host::kAskOverwrite);
  std::ofstream(TempPath("old")) << "x";
  EXPECT_EQ(ask(TempPath("old").c_str(), 1, 0x00210000u), 'Y');
}

// The output a second Ctrl-C removes: only one this run may create or replace, and only
// until the next item begins or its creation fails.
TEST_F(ServicesTest, TheCurrentOutputIsOneThePlugInMayWrite) {
  CommandContext context(Settings());
  const auto ask = Slot<host::AskOverwriteFn>(context, host::kAskOverwrite);
  const auto show_name = Slot<host::ShowItemNameFn>(context, host::kShowItemName);
  const auto show_error = Slot<host::ShowErrorFn>(context, host::kShowError);
  std::ofstream(TempPath("kept")) << "x";
  // The current output is also reached through free functions, outside any context, so a name from
  // an earlier test could still be set at this point.
  ClearCurrentOutput();

  show_name(0, "new");
  // The sequence is the one for each item: its name is announced, then the question is asked. A
  // 'Y' makes the path the current output before the plug-in has created anything.
  ASSERT_EQ(ask(TempPath("new").c_str(), 1, 0x00210000u), 'Y');
  ASSERT_NE(CurrentOutput(), nullptr);
  EXPECT_EQ(std::string(CurrentOutput()), TempPath("new"));

  // Announcing the next item drops the previous output, which is finished by now and must survive
  // a second Ctrl-C.
  show_name(0, "kept");
  EXPECT_EQ(CurrentOutput(), nullptr);
  ASSERT_EQ(ask(TempPath("kept").c_str(), 1, 0x00210000u), 'N');
  EXPECT_EQ(CurrentOutput(), nullptr);  // an existing file that is kept is never removed

  show_name(0, "refused");
  ASSERT_EQ(ask(TempPath("refused").c_str(), 1, 0x00210000u), 'Y');
  // Code 10 is "cannot create". The 'Y' had already made this path current, so the failure has to
  // withdraw it, or a file this run did not write could be removed.
  show_error(10, TempPath("refused").c_str());
  EXPECT_EQ(CurrentOutput(), nullptr);
}

TEST_F(ServicesTest, ACancelAnswerRaisesTheCancelledState) {
  CommandSettings settings = Settings();
  // Without this the existing file would be kept and the prompt below never called.
  settings.interactive = true;
  settings.prompt = [](const std::string&) { return std::optional<std::string>("c"); };
  CommandContext context(settings);
  const auto ask = Slot<host::AskOverwriteFn>(context, host::kAskOverwrite);
  const auto cancelled = Slot<host::IsCancelledFn>(context, host::kIsCancelled);
  std::ofstream(TempPath("old")) << "x";
  EXPECT_EQ(cancelled() & 0xFF, 0);
  // The answer does two things: it is returned to the plug-in for this item, and it raises the
  // state that IsCancelled reports from then on.
  EXPECT_EQ(ask(TempPath("old").c_str(), 1, 0x00210000u), 'C');
  EXPECT_NE(cancelled() & 0xFF, 0);
}

TEST_F(ServicesTest, CancelOperationRaisesWhatIsCancelledReports) {
  CommandContext context(Settings());
  const auto cancel = Slot<host::CancelOperationFn>(context, host::kCancelOperation);
  const auto cancelled = Slot<host::IsCancelledFn>(context, host::kIsCancelled);
  EXPECT_EQ(cancelled() & 0xFF, 0);
  // Raises the same state as the 'c' answer, this time from the plug-in's side and without a
  // question.
  cancel();
  EXPECT_NE(cancelled() & 0xFF, 0);
}

TEST_F(ServicesTest, ShowErrorPrintsTheMessageAndCountsIt) {
  CommandContext context(Settings());
  const auto show = Slot<host::ShowErrorFn>(context, host::kShowError);
  ClearSystemError();  // as before every call into the plug-in
  show(7, "out.bin");
  // With neither a name nor an archive in the settings, the message stands without a prefix.
  show(13, nullptr);
  // Code 7 would carry a system reason if one were set, so this exact text depends on the error
  // having been cleared first.
  EXPECT_EQ(err_.Text(),
            "fmthost: out.bin: write error\n"
            "fmthost: unexpected end of archive, or the archive could not be read\n");
  EXPECT_EQ(context.ErrorCount(), 2);
}

// Every read after a failed input fails the same way, and the plug-in names the archive
// by the request's full path or not at all: the user hears of it once, under the name
// they typed, and the next archive of a command may fail anew.
TEST_F(ServicesTest, AnInputFailureIsShownOnceUnderTheArchiveNameAsTyped) {
  CommandSettings settings = Settings();
  settings.archive = TempPath("cut.tgz");
  // The full path is what the plug-in passes back; the typed form is what the user gets to see.
  // Both are needed to translate one into the other.
  settings.typed_archive = "cut.tgz";
  CommandContext context(settings);
  const auto show = Slot<host::ShowErrorFn>(context, host::kShowError);
  ClearSystemError();
  show(13, nullptr);
  // Dropped: the first 13 has marked this archive's input as failed, so the repeat is neither
  // printed nor counted.
  show(13, nullptr);
  // A text equal to the archive's full path is shown as the typed name, whereas "member.txt" below
  // is shown as given.
  show(0, settings.archive.c_str());
  show(0, "member.txt");
  EXPECT_TRUE(context.InputFailureShown());
  // Starting another archive resets the mark and changes the name used for errors that come
  // without one, so the next 13 is printed again.
  context.BeginArchive("next.tgz");
  EXPECT_FALSE(context.InputFailureShown());
  show(13, nullptr);
  EXPECT_EQ(err_.Text(),
            "fmthost: cut.tgz: unexpected end of archive, or the archive could not be read\n"
            "fmthost: cut.tgz: CRC error: the data is damaged\n"
            "fmthost: member.txt: CRC error: the data is damaged\n"
            "fmthost: next.tgz: unexpected end of archive, or the archive could not be read\n");
  // Five reports, less the repeated 13.
  EXPECT_EQ(context.ErrorCount(), 4);
}

// What a failed write of the plug-in leaves: the system's error for a full disk.
void FailAsOnAFullDisk() {
#if defined(_WIN32)
  ::SetLastError(ERROR_DISK_FULL);
#else
  errno = ENOSPC;
#endif
}

TEST_F(ServicesTest, ReadWriteAndCreateErrorsCarryTheReasonTheSystemGave) {
  CommandContext context(Settings());
  const auto show = Slot<host::ShowErrorFn>(context, host::kShowError);
  // The error is a per-thread value that later library calls may overwrite, so it is set again
  // directly before each report that should pick it up.
  FailAsOnAFullDisk();
  // Built from the system's own wording, so the expected text also fits Windows. Reading the error
  // must leave it in place, because the first show(7) below still has to find it.
  const std::string reason = SystemErrorText(LastSystemError());
  ASSERT_FALSE(reason.empty());
#if !defined(_WIN32)
  EXPECT_EQ(reason, "No space left on device");
#endif
  show(7, "out.bin");
  // The slot cleared the error as it returned: the next report has no reason of its own.
  show(7, "next.bin");
  FailAsOnAFullDisk();
  show(10, "dir/new.bin");
  FailAsOnAFullDisk();
  show(6, nullptr);
  FailAsOnAFullDisk();
  show(4, nullptr);  // bad data is no failed call
  // Codes 7, 10 and 6 each end in the reason when one is set. The second code 7 and code 4 end
  // without one.
  EXPECT_EQ(err_.Text(), "fmthost: out.bin: write error: " + reason +
                             "\n"
                             "fmthost: next.bin: write error\n"
                             "fmthost: dir/new.bin: cannot create: " +
                             reason +
                             "\n"
                             "fmthost: read error: " +
                             reason + "\nfmthost: bad archive data\n");
}

TEST_F(ServicesTest, ARefusedOutputThatIsTheArchiveIsNamedAsSuch) {
  CommandSettings settings = Settings();
  settings.archive = TempPath("a.gz");
  // The archive has to exist on disk, so that both spellings really lead to one file.
  std::ofstream(settings.archive) << "x";
  CommandContext context(settings);
  const auto show = Slot<host::ShowErrorFn>(context, host::kShowError);
  ClearSystemError();
  // Another spelling of the same file is the same file.
  show(10, TempPath("./a.gz").c_str());
  show(10, TempPath("b.gz").c_str());
  const std::string text = err_.Text();
  // The search starts at the file name because the directory in front of it differs from run to
  // run.
  EXPECT_NE(text.find("a.gz: would overwrite the archive being read; skipped\n"), std::string::npos)
      << text;
#if !defined(_WIN32)  // a full Windows path starts with a drive, which no stored name may
  EXPECT_NE(text.find("b.gz: cannot create\n"), std::string::npos) << text;
#endif
}

TEST_F(ServicesTest, EverySlotLeavesNoSystemErrorBehind) {
  CommandContext context(Settings());
  const auto show_name = Slot<host::ShowItemNameFn>(context, host::kShowItemName);
  const auto progress = Slot<host::ShowProgress64Fn>(context, host::kShowProgress64);
  FailAsOnAFullDisk();
  show_name(0, "a.txt");
  // An error left behind would be taken by a later ShowError as the reason for an unrelated
  // failure.
  EXPECT_EQ(LastSystemError(), 0u);
  FailAsOnAFullDisk();
  // Progress draws nothing off a terminal, yet the slot still clears the error on its way out.
  progress(1, 2);
  EXPECT_EQ(LastSystemError(), 0u);
}

TEST_F(ServicesTest, AMutedContextNeitherShowsNorCountsErrors) {
  CommandContext context(Settings());
  const auto show = Slot<host::ShowErrorFn>(context, host::kShowError);
  context.SetMuted(true);
  show(4, nullptr);
  context.SetMuted(false);
  // Errors reported while muted are discarded, not held back: unmuting prints nothing.
  EXPECT_EQ(err_.Text(), "");
  EXPECT_EQ(context.ErrorCount(), 0);
  // The same call counts now, which shows that the mute alone had silenced it.
  show(4, nullptr);
  EXPECT_EQ(context.ErrorCount(), 1);
}

TEST_F(ServicesTest, ShowItemNameSaysWhatHappensToTheItem) {
  CommandContext context(Settings());
  const auto show = Slot<host::ShowItemNameFn>(context, host::kShowItemName);
  // The first argument selects the verb: 1 is a test, 0 an extraction.
  show(1, "a.txt");
  show(0, "b.txt");
  EXPECT_EQ(out_.Text(), "testing a.txt\nextracting b.txt\n");
  EXPECT_EQ(context.ItemsAnnounced(), 2u);
}

TEST_F(ServicesTest, NamesFromTheArchiveAreShownEscaped) {
  CommandContext context(Settings());
  const auto show = Slot<host::ShowItemNameFn>(context, host::kShowItemName);
  // ESC would start a terminal command, BEL would end it, and the newline would make one name look
  // like two items. Escaped, as \033, \a and \n, the name stays on a single line.
  show(0, "a\x1b]0;title\x07\nextracting b");
  EXPECT_EQ(out_.Text(), "extracting a\\033]0;title\\a\\nextracting b\n");
#if !defined(_WIN32)  // Windows file names cannot hold control characters
  const auto ask = Slot<host::AskOverwriteFn>(context, host::kAskOverwrite);
  // A carriage return would let the rest of the line overwrite its beginning, so the note about a
  // kept file escapes names as well.
  const std::string existing = TempPath("old\r");
  std::ofstream(existing) << "x";
  EXPECT_EQ(ask(existing.c_str(), 1, 0x00210000u), 'N');
  EXPECT_NE(err_.Text().find("old\\r exists and was kept"), std::string::npos) << err_.Text();
#endif
}

TEST_F(ServicesTest, QuietContextCountsItemsWithoutNamingThem) {
  CommandSettings settings = Settings();
  settings.quiet = true;
  CommandContext context(settings);
  const auto show = Slot<host::ShowItemNameFn>(context, host::kShowItemName);
  show(1, "a.txt");
  EXPECT_EQ(out_.Text(), "");
  // Quiet suppresses the line, not the bookkeeping.
  EXPECT_EQ(context.ItemsAnnounced(), 1u);
}

TEST_F(ServicesTest, ReceiveDataCountsTheDecodedBytes) {
  CommandContext context(Settings());
  const auto receive = Slot<host::ReceiveDataFn>(context, host::kReceiveData);
  const std::vector<uint8_t> data(2048, 0);
  receive(data.data(), 2048);
  // The same buffer with a smaller length: the length argument is what counts, giving 2048 + 100 =
  // 2148.
  receive(data.data(), 100);
  EXPECT_EQ(context.BytesReceived(), 2148u);
}

TEST_F(ServicesTest, ProgressOffATerminalDrawsNothing) {
  CommandContext context(Settings());
  const auto progress = Slot<host::ShowProgressFn>(context, host::kShowProgress);
  const auto progress64 = Slot<host::ShowProgress64Fn>(context, host::kShowProgress64);
  // The error stream is a temporary file here, so both the 32-bit and the 64-bit slot have to stay
  // silent.
  progress(1, 2);
  progress64(1024, 2048);
  EXPECT_EQ(err_.Text(), "");
  EXPECT_EQ(out_.Text(), "");
}

}  // namespace
}  // namespace fmthost
