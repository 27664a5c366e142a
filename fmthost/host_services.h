// The service table that fmthost hands to the plug-in, and the state its services act
// on during one command: the selection, the overwrite policy, the progress bar, the
// error count. The slots are plain C functions (the plug-in calls them through the
// table), so they reach that state through the one context that is current.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fmthost/overwrite.h"
#include "fmthost/progress.h"
#include "fmthost/selection.h"
#include "host/services.h"

namespace fmthost {

struct CommandSettings {
  std::vector<std::string> patterns;  // items to act on; none: all
  std::string archive;  // the archive being read, to recognise it in reports; may be empty
  // The archive as the user typed it: reports about the archive itself name it so.
  std::string typed_archive;
  OverwriteMode overwrite = OverwriteMode::kAsk;
  bool quiet = false;        // no "extracting NAME" lines
  bool interactive = false;  // questions may be asked (standard input is a terminal)
  bool progress = false;     // draw the progress bar (standard error is a terminal)
  std::FILE* out = stdout;   // item names
  std::FILE* err = stderr;   // errors, notes, questions and the progress bar
  // How questions are asked; empty: on err, answered from standard input.
  OverwritePolicy::Prompt prompt;
};

class CommandContext {
 public:
  explicit CommandContext(CommandSettings settings);
  ~CommandContext();
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  // The table for Prepare: all thirteen slots the plug-in calls are filled, the others
  // are null.
  const gzfmt::host::HostServices& Table() const { return table_; }

  // While muted, the plug-in's error reports are neither shown nor counted: the listing
  // that precedes an extraction meets the same faults that the extraction then reports.
  void SetMuted(bool muted) { muted_ = muted; }

  // The next archive of a command that reads several: reports name it, and its input
  // failure is shown anew.
  void BeginArchive(const std::string& typed_archive);
  // Whether the plug-in reported that the archive's input failed (shown once an archive).
  bool InputFailureShown() const { return input_failure_shown_; }

  // A message of the host's own, shown like the plug-in's reports and counted with them.
  void ReportError(const std::string& message);
  // A remark that is not an error.
  void Note(const std::string& message);

  int ErrorCount() const { return errors_; }
  size_t ItemsAnnounced() const { return items_announced_; }
  uint64_t BytesReceived() const { return bytes_received_; }
  Selection& Items() { return selection_; }
  ProgressBar& Progress() { return progress_; }

  // What the slots do; the C entry points forward here.
  bool OnIsItemSelected(const void* item);
  int32_t OnAskOverwrite(const char* path, uint32_t size, uint32_t dos_time);
  void OnShowItemName(uint32_t testing, const char* name);
  void OnShowProgress(uint64_t position, uint64_t size, bool in_bytes);
  // system_error: the system's error as the report arrived (system_error.h).
  void OnShowError(int32_t code, const char* text, uint32_t system_error);
  void OnReceiveData(int32_t count);

  // The context the slots act on; null when none exists.
  static CommandContext* Current();

 private:
  std::optional<std::string> AskOnTerminal(const std::string& question);
  void Print(const std::string& message);

  CommandSettings settings_;
  Selection selection_;
  OverwritePolicy overwrite_;
  ProgressBar progress_;
  gzfmt::host::HostServices table_{};
  bool muted_ = false;
  bool progress_in_bytes_ = false;  // ShowProgress64 is being called: ignore the KiB reports
  int errors_ = 0;
  bool input_failure_shown_ = false;
  size_t items_announced_ = 0;
  uint64_t bytes_received_ = 0;
  CommandContext* previous_ = nullptr;
};

}  // namespace fmthost
