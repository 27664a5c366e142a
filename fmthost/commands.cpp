#include "fmthost/commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "fmthost/cancel.h"
#include "fmthost/display_text.h"
#include "fmthost/file_system.h"
#include "fmthost/host_services.h"
#include "fmthost/list_output.h"
#include "fmthost/listing.h"
#include "fmthost/paths.h"
#include "fmthost/record_text.h"
#include "fmthost/system_error.h"
#include "fmthost/terminal.h"
#include "fmthost/unprocessed_items.h"
#include "host/records.h"

namespace fmthost {
namespace {

namespace host = gzfmt::host;

// Room for the extraction request; the plug-in reads the path and two flags from it.
constexpr size_t kExtractOptionsSize = 2048;

constexpr const char* kRegularFilesOnly = "archives are read from regular files only";

// "-" names standard input to most tools, and it cannot be an archive here: the plug-in
// opens its archive by path and seeks in it. Said at once, rather than looking for a file
// named "-" and reporting it missing.
bool RefuseStandardInput(const std::string& archive, CommandContext* context) {
  if (archive != "-")
    return false;
  context->ReportError(std::string("-: standard input cannot be read as an archive; ") +
                       kRegularFilesOnly + " (write ./- for a file named '-')");
  return true;
}

// The answer for an outcome that ended before any item could be acted on, or -1 when
// the command goes on.
int EarlyExit(const ListingOutcome& outcome, const std::string& shown_archive,
              CommandContext* context) {
  switch (outcome.status) {
    case ListingStatus::kCannotRead:
      context->ReportError(shown_archive + ": cannot read: " + outcome.read_error);
      return kExitNotArchive;
    case ListingStatus::kNotRegularFile:
      context->ReportError(shown_archive + ": is " + FileKindName(outcome.file_kind) + "; " +
                           kRegularFilesOnly);
      return kExitNotRegularFile;
    case ListingStatus::kNotRecognised:
      context->ReportError(shown_archive + ": not a gzip file or gzip-compressed tar archive");
      return kExitNotArchive;
    case ListingStatus::kCancelled:
      context->Note("interrupted");
      return kExitInterrupted;
    default:
      return -1;
  }
}

std::vector<uint8_t> ExtractOptions(const std::string& archive, bool keep_paths, bool testing) {
  std::vector<uint8_t> options(kExtractOptionsSize, 0);
  host::StoreString(options.data(), host::ExtractOptionsRef::kArchivePathOffset,
                    kRecordTextCapacity, archive.c_str());
  host::StoreU32(options.data(), host::ExtractOptionsRef::kKeepPathsOffset, keep_paths ? 1 : 0);
  host::StoreU32(options.data(), host::ExtractOptionsRef::kTestFlagOffset, testing ? 1 : 0);
  return options;
}

std::string Count(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

int WorstExitStatus(int a, int b) {
  const auto rank = [](int status) {
    switch (status) {
      case kExitSuccess:
        return 0;
      case kExitNotRegularFile:
        return 1;
      case kExitNotArchive:
        return 2;
      case kExitErrors:
        return 3;
      case kExitInterrupted:
        return 5;
      default:
        return 4;  // any other failure outranks the per-archive ones
    }
  };
  return rank(b) > rank(a) ? b : a;
}

namespace {

// Lists one archive; heading: "NAME:" is printed once the plug-in takes the file.
int ListOne(const std::string& archive, const Plugin& plugin, bool heading, bool* printed_before,
            CommandContext* context) {
  const std::string shown_archive = DisplayText(archive);
  if (RefuseStandardInput(archive, context))
    return kExitNotRegularFile;
  const int errors_before = context->ErrorCount();
  context->BeginArchive(archive);
  context->Progress().Start("reading");

  ListingObserver observer;
  observer.recognised = [&] {
    if (heading) {
      if (*printed_before)
        std::fputc('\n', stdout);
      std::printf("%s:\n", shown_archive.c_str());
    }
    *printed_before = true;
    std::fputs(ListHeader().c_str(), stdout);
  };
  observer.item = [context](const ListedItem& item) {
    context->Progress().Clear();
    std::fputs(ListRow(item, /*local=*/true).c_str(), stdout);
  };
  const ListingOutcome outcome = ListArchive(plugin, archive, observer);
  context->Progress().Clear();
  const int early = EarlyExit(outcome, shown_archive, context);
  if (early >= 0)
    return early;

  std::fputs(ListSummary(outcome).c_str(), stdout);
  std::fflush(stdout);
  switch (outcome.status) {
    case ListingStatus::kBadData:
      context->ReportError(shown_archive + ": bad archive data; the list ends here");
      return kExitErrors;
    case ListingStatus::kReadError:
      // A failed input was reported as it happened, and is why the list ends.
      if (!context->InputFailureShown())
        context->ReportError(shown_archive + ": read error; the list ends here");
      return kExitErrors;
    default:
      return context->ErrorCount() > errors_before ? kExitErrors : kExitSuccess;
  }
}

}  // namespace

int RunList(const CommandLine& line, const Plugin& plugin) {
  CommandSettings settings;
  settings.progress = IsTerminal(stderr);
  CommandContext context(settings);
  PreparePlugin(plugin, &context.Table());
  const bool headings = line.archives.size() > 1;
  bool printed_before = false;
  int status = kExitSuccess;
  for (const std::string& archive : line.archives) {
    status = WorstExitStatus(status, ListOne(archive, plugin, headings, &printed_before, &context));
    if (status == kExitInterrupted)
      break;
  }
  return status;
}

int RunTestOrExtract(const CommandLine& line, const Plugin& plugin) {
  const bool testing = line.command == Command::kTest;
  // The request carries the path, and an extraction with -C runs in another directory.
  const std::string archive = AbsolutePath(line.archive);
  const std::string shown_archive = DisplayText(line.archive);

  CommandSettings settings;
  settings.patterns = line.patterns;
  settings.archive = archive;
  settings.typed_archive = line.archive;
  settings.overwrite = line.overwrite;
  settings.quiet = line.quiet;
  settings.interactive = IsTerminal(stdin);
  settings.progress = IsTerminal(stderr);
  CommandContext context(settings);
  if (RefuseStandardInput(line.archive, &context))
    return kExitNotRegularFile;
  if (archive.size() >= kRecordTextCapacity) {
    context.ReportError(shown_archive + ": the path is too long for the plug-in");
    return kExitNotArchive;
  }
  PreparePlugin(plugin, &context.Table());

  // The plug-in extracts by what the last Open decided (tar or not, the name of an item
  // that stores none), so the archive is listed first. Its faults show in the extraction.
  // The listing also tells how many items the command selects, for the check afterwards.
  UnprocessedItemsCheck unprocessed(line.patterns);
  ListingObserver observer;
  observer.item = [&unprocessed](const ListedItem& item) { unprocessed.Listed(item.name); };
  context.SetMuted(true);
  context.Progress().Start("reading");
  const ListingOutcome outcome = ListArchive(plugin, archive, observer);
  context.SetMuted(false);
  const int early = EarlyExit(outcome, shown_archive, &context);
  if (early >= 0)
    return early;

  if (!line.directory.empty()) {
    if (!CreateDirectories(line.directory)) {
      context.ReportError(DisplayText(line.directory) + ": cannot create the directory");
      return kExitErrors;
    }
    if (!ChangeDirectory(line.directory)) {
      context.ReportError(DisplayText(line.directory) + ": cannot change into the directory");
      return kExitErrors;
    }
  }

  const std::vector<uint8_t> options = ExtractOptions(archive, line.keep_paths, testing);
  context.Progress().Start(testing ? "testing" : "extracting");
  ClearSystemError();  // the reason shown with a report is the plug-in's (system_error.h)
  const int32_t closed = plugin.Extract(options.data());
  ClearCurrentOutput();  // what the plug-in wrote is finished or removed
  context.Progress().Clear();
  if (closed == 0)
    context.ReportError(shown_archive + ": the archive could not be opened or closed again");
  if (Cancelled()) {
    context.Note("cancelled");
    return kExitInterrupted;
  }
  // Checked before the patterns are, so that only what Extract reported counts.
  if (const auto complaint =
          unprocessed.Complaint(shown_archive, context.ItemsAnnounced(), context.ErrorCount()))
    context.ReportError(*complaint);
  for (const std::string& pattern : context.Items().Unmatched())
    context.ReportError(DisplayText(pattern) + ": no item matches");

  if (!line.quiet) {
    std::fflush(stdout);
    const std::string items = Count(context.ItemsAnnounced(), "item", "items");
    const char* done = testing ? "tested" : "extracted";
    if (context.ErrorCount() == 0)
      std::printf("%s %s, no errors\n", items.c_str(), done);
    else
      std::printf("%s %s, %s\n", items.c_str(), done,
                  Count(static_cast<size_t>(context.ErrorCount()), "error", "errors").c_str());
  }
  return context.ErrorCount() > 0 ? kExitErrors : kExitSuccess;
}

}  // namespace fmthost
