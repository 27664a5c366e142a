#include "fmthost/host_services.h"

#include "fmthost/cancel.h"
#include "fmthost/crc32.h"
#include "fmthost/display_text.h"
#include "fmthost/file_system.h"
#include "fmthost/messages.h"
#include "fmthost/paths.h"
#include "fmthost/record_text.h"
#include "fmthost/system_error.h"
#include "fmthost/times.h"

namespace fmthost {
namespace {

namespace host = gzfmt::host;

CommandContext* current_context = nullptr;

// --- The slots ------------------------------------------------------------------------
// Each is called by the plug-in through the table, with the plug-in's calling convention.
// Those that need no context work without one. Each clears the system error as it
// returns (system_error.h), so that a report's reason is never one the host left, and
// each is where a forced exit on Windows happens (cancel.h).

class SlotScope {
 public:
  SlotScope() { EndIfForcedExit(); }
  SlotScope(const SlotScope&) = delete;
  SlotScope& operator=(const SlotScope&) = delete;

 private:
  ClearSystemErrorOnReturn clear_error_;
};

uint8_t FMT_CALL IsItemSelected(const void* /*request*/, const void* item) {
  const SlotScope slot;
  CommandContext* context = CommandContext::Current();
  return context == nullptr || context->OnIsItemSelected(item) ? 1 : 0;
}

void FMT_CALL CreateItemPath(const char* path) {
  const SlotScope slot;
  CreateLeadingDirectories(RecordText(path));
}

uint32_t FMT_CALL UpdateCrc(uint32_t crc, const void* data, uint32_t count) {
  const SlotScope slot;
  return UpdateCrc32(crc, data, count);
}

int32_t FMT_CALL AskOverwrite(const char* path, uint32_t size, uint32_t dos_time) {
  const SlotScope slot;
  CommandContext* context = CommandContext::Current();
  return context == nullptr ? kAnswerNo : context->OnAskOverwrite(path, size, dos_time);
}

uint8_t FMT_CALL IsCancelled() {
  const SlotScope slot;
  return Cancelled() ? 1 : 0;
}

void FMT_CALL CancelOperation() {
  const SlotScope slot;
  RequestCancel();
}

void FMT_CALL ShowItemName(uint32_t testing, const char* name) {
  const SlotScope slot;
  if (CommandContext* context = CommandContext::Current())
    context->OnShowItemName(testing, name);
}

void FMT_CALL ShowProgress(uint32_t position_kib, uint32_t size_kib) {
  const SlotScope slot;
  if (CommandContext* context = CommandContext::Current())
    context->OnShowProgress(position_kib, size_kib, false);
}

void FMT_CALL ShowError(int32_t code, const char* text) {
  // First of all: the plug-in's failed call is the last one made, and anything the host
  // does (even printing) may change the value.
  const uint32_t system_error = LastSystemError();
  const SlotScope slot;
  if (CommandContext* context = CommandContext::Current())
    context->OnShowError(code, text, system_error);
}

const char* FMT_CALL PointToFileNameSlot(const char* path) {
  const SlotScope slot;
  return path == nullptr ? path : PointToFileName(path);
}

uint32_t FMT_CALL UnixTimeToDosTime(uint32_t seconds, int32_t local) {
  const SlotScope slot;
  return UnixTimeToDosDateTime(seconds, local != 0);
}

void FMT_CALL ReceiveData(const void* /*data*/, int32_t count) {
  const SlotScope slot;
  if (CommandContext* context = CommandContext::Current())
    context->OnReceiveData(count);
}

void FMT_CALL ShowProgress64(uint64_t position, uint64_t size) {
  const SlotScope slot;
  if (CommandContext* context = CommandContext::Current())
    context->OnShowProgress(position, size, true);
}

template <typename Fn>
host::ServiceEntry Entry(Fn fn) {
  return reinterpret_cast<host::ServiceEntry>(fn);
}

}  // namespace

CommandContext::CommandContext(CommandSettings settings)
    : settings_(std::move(settings)),
      selection_(settings_.patterns),
      overwrite_(
          settings_.overwrite, settings_.interactive,
          settings_.prompt
              ? settings_.prompt
              : [this](const std::string& question) { return AskOnTerminal(question); }),
      progress_(settings_.err, settings_.progress),
      previous_(current_context) {
  table_.slots[host::kIsItemSelected] = Entry(&IsItemSelected);
  table_.slots[host::kCreateItemPath] = Entry(&CreateItemPath);
  table_.slots[host::kUpdateCrc] = Entry(&UpdateCrc);
  table_.slots[host::kAskOverwrite] = Entry(&AskOverwrite);
  table_.slots[host::kIsCancelled] = Entry(&IsCancelled);
  table_.slots[host::kCancelOperation] = Entry(&CancelOperation);
  table_.slots[host::kShowItemName] = Entry(&ShowItemName);
  table_.slots[host::kShowProgress] = Entry(&ShowProgress);
  table_.slots[host::kShowError] = Entry(&ShowError);
  table_.slots[host::kPointToFileName] = Entry(&PointToFileNameSlot);
  table_.slots[host::kUnixTimeToDosTime] = Entry(&UnixTimeToDosTime);
  table_.slots[host::kReceiveData] = Entry(&ReceiveData);
  table_.slots[host::kShowProgress64] = Entry(&ShowProgress64);
  current_context = this;
}

CommandContext::~CommandContext() {
  progress_.Clear();
  current_context = previous_;
}

CommandContext* CommandContext::Current() {
  return current_context;
}

void CommandContext::BeginArchive(const std::string& typed_archive) {
  settings_.typed_archive = typed_archive;
  input_failure_shown_ = false;
}

void CommandContext::ReportError(const std::string& message) {
  ++errors_;
  Print(message);
}

void CommandContext::Note(const std::string& message) {
  Print(message);
}

void CommandContext::Print(const std::string& message) {
  // Item names on the other stream come first, so that a message follows the item it
  // is about even when both streams go to one file.
  progress_.Clear();
  std::fflush(settings_.out);
  std::fprintf(settings_.err, "fmthost: %s\n", message.c_str());
  std::fflush(settings_.err);
}

bool CommandContext::OnIsItemSelected(const void* item) {
  // The item record begins with the stored name.
  return selection_.Selects(RecordText(item));
}

int32_t CommandContext::OnAskOverwrite(const char* path, uint32_t size, uint32_t dos_time) {
  const std::string native(RecordText(path));
  const std::string shown = DisplayText(native);
  // Whether something is there matters only while the policy may keep it.
  const bool exists = overwrite_.ReplacesWithoutLooking() || PathExists(native);
  const int32_t answer = overwrite_.Decide(shown, exists, size, dos_time);
  // Any answer but these lets the plug-in create or replace the file: from here until the
  // next item it is the output a forced exit removes.
  if (answer != kAnswerNo && answer != kAnswerCancel)
    SetCurrentOutput(native.c_str());
  if (answer == kAnswerCancel)
    RequestCancel();  // the user asked to stop, whatever the plug-in makes of 'C'
  if (answer == kAnswerNo && overwrite_.LastSkipWasAutomatic() &&
      settings_.overwrite == OverwriteMode::kAsk) {
    Note(shown + " exists and was kept (-f replaces existing files)");
  }
  return answer;
}

void CommandContext::OnShowItemName(uint32_t testing, const char* name) {
  ClearCurrentOutput();  // a new item: the last output is complete, or was never made
  ++items_announced_;
  if (settings_.quiet)
    return;
  progress_.Clear();
  std::fprintf(settings_.out, "%s %s\n", testing != 0 ? "testing" : "extracting",
               DisplayName(RecordText(name)).c_str());
}

void CommandContext::OnShowProgress(uint64_t position, uint64_t size, bool in_bytes) {
  // The plug-in sends the KiB report first and the byte report right after it, when it
  // has the slot; once bytes arrive the coarser reports add nothing.
  if (in_bytes)
    progress_in_bytes_ = true;
  else if (progress_in_bytes_)
    return;
  progress_.Update(position, size);
}

void CommandContext::OnShowError(int32_t code, const char* text, uint32_t system_error) {
  if (IsCreateError(code))
    ClearCurrentOutput();  // nothing was created to remove
  if (muted_)
    return;
  ReportDetails details;
  if (CarriesSystemReason(code))
    details.reason = SystemErrorText(system_error);
  const std::string path(RecordText(text));
  if (IsCreateError(code) && !path.empty() && !settings_.archive.empty())
    details.names_archive = SameFile(path, settings_.archive);
  // Every read the plug-in makes after its input failed fails the same way: the user
  // needs to hear it once. The plug-in does not say which archive it was reading, and
  // names the archive by the full path of the request; the user knows it by the name
  // they typed.
  const bool input_failed = IsInputFailure(code);
  if (input_failed && input_failure_shown_)
    return;
  input_failure_shown_ = input_failure_shown_ || input_failed;
  const bool names_the_archive =
      (input_failed && path.empty()) || (!path.empty() && path == settings_.archive);
  if (names_the_archive && !settings_.typed_archive.empty()) {
    ReportError(ErrorMessage(code, settings_.typed_archive.c_str(), details));
    return;
  }
  ReportError(ErrorMessage(code, text, details));
}

void CommandContext::OnReceiveData(int32_t count) {
  if (count > 0)
    bytes_received_ += static_cast<uint64_t>(count);
}

std::optional<std::string> CommandContext::AskOnTerminal(const std::string& question) {
  progress_.Clear();
  std::fflush(settings_.out);
  std::fputs(question.c_str(), settings_.err);
  std::fflush(settings_.err);
  std::string line;
  int c = 0;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n')
    line += static_cast<char>(c);
  // Ctrl-C interrupts the read; so does the end of the input. Either way, stop.
  if (c == EOF)
    std::clearerr(stdin);
  if (c == EOF && (line.empty() || Cancelled())) {
    std::fputc('\n', settings_.err);
    return std::nullopt;
  }
  return line;
}

}  // namespace fmthost
