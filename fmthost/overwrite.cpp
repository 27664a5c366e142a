/*
 * Decides whether an output may be written where something may already exist. Decide first tries
 * the answers that need no user, from the mode or an earlier "all", and only then prompts,
 * repeating the question until it knows the reply. State carries over between calls: all_ stays
 * set once given, while last_skip_automatic_ describes the latest call alone.
 */
#include "fmthost/overwrite.h"

#include <cctype>

#include "fmthost/times.h"

namespace fmthost {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, and a plain char may be negative.
std::string Lowercase(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::string Question(const std::string& path, uint32_t size, uint32_t dos_time) {
  const CivilTime time = UnpackDosDateTime(dos_time);
  return path + " exists. Replace it with the archive's copy (" + std::to_string(size) +
         " bytes, " + FormatCivilTime(time) + ")? [y]es, [n]o, [a]ll, [c]ancel: ";
}

}  // namespace

OverwritePolicy::OverwritePolicy(OverwriteMode mode, bool interactive, Prompt prompt)
    : mode_(mode), interactive_(interactive), prompt_(std::move(prompt)) {}

int32_t OverwritePolicy::Decide(const std::string& path, bool exists, uint32_t size,
                                uint32_t dos_time) {
  last_skip_automatic_ = false;
  // Tested before the rules that keep files, so a missing output is written even in kNever mode.
  if (!exists || mode_ == OverwriteMode::kAlways || all_)
    return kAnswerYes;
  if (mode_ == OverwriteMode::kNever || !interactive_ || !prompt_) {
    last_skip_automatic_ = true;
    return kAnswerNo;
  }
  for (;;) {
    const std::optional<std::string> line = prompt_(Question(path, size, dos_time));
    if (!line.has_value())
      return kAnswerCancel;  // end of input or Ctrl-C: nobody is there to answer
    const std::string answer = Lowercase(Trimmed(*line));
    if (answer == "y" || answer == "yes")
      return kAnswerYes;
    if (answer == "n" || answer == "no")
      return kAnswerNo;
    if (answer == "a" || answer == "all") {
      all_ = true;
      return kAnswerYes;
    }
    if (answer == "c" || answer == "cancel")
      return kAnswerCancel;
    // Anything else: ask again.
  }
}

}  // namespace fmthost
