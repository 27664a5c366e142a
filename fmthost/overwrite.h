// The answer to the plug-in's AskOverwrite question: write an output that is missing,
// and for one that exists follow the command line, or ask the user.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace fmthost {

enum class OverwriteMode {
  kAsk,     // ask on a terminal; without one, keep existing files
  kAlways,  // -f: replace existing files without asking
  kNever,   // --skip-existing: keep existing files without asking
};

// The answers the plug-in understands: 'N' skips the item, 'C' cancels (and skips it);
// anything else, by custom 'Y', writes it.
inline constexpr int32_t kAnswerYes = 'Y';
inline constexpr int32_t kAnswerNo = 'N';
inline constexpr int32_t kAnswerCancel = 'C';

class OverwritePolicy {
 public:
  // Shows a question and returns the line the user typed, or nothing at the end of the
  // input (or when it was interrupted).
  using Prompt = std::function<std::optional<std::string>(const std::string& question)>;

  // prompt is used only in kAsk mode and only when interactive is set.
  OverwritePolicy(OverwriteMode mode, bool interactive, Prompt prompt);

  // The answer for an output at path, given whether something is there already, the
  // item's size and its packed DOS date-time (for the question). path is shown as it is:
  // the caller escapes it.
  int32_t Decide(const std::string& path, bool exists, uint32_t size, uint32_t dos_time);

  // Whether Decide now answers 'Y' whatever is at the path (-f, or the user answered
  // "all"), so that the caller need not look.
  bool ReplacesWithoutLooking() const { return mode_ == OverwriteMode::kAlways || all_; }

  // Whether the last 'N' came from the rules rather than from the user; the host then
  // says why the file was kept.
  bool LastSkipWasAutomatic() const { return last_skip_automatic_; }

 private:
  OverwriteMode mode_;
  bool interactive_;
  Prompt prompt_;
  bool all_ = false;  // the user answered "all": replace the rest without asking
  bool last_skip_automatic_ = false;
};

}  // namespace fmthost
