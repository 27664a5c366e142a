/*
 * Carries one item from its chosen name to a closed file. ChooseName must come first, because the
 * later steps all use name_; PrepareWay, Open and Finish follow in that order. A false from one of
 * the first three means that the item is not written. From Open on, opened_ marks a file that the
 * destructor still has to remove.
 */
#include "plugin/item_output.h"

#include "plugin/item_time.h"
#include "plugin/output_names.h"

namespace gzfmt::plugin {

ItemOutput::~ItemOutput() {
  if (!opened_)
    return;
  // Closed first, because Windows can refuse to remove a file that is still open.
  file_.Close();
  platform::RemoveFile(name_);
}

bool ItemOutput::ChooseName(const char* chosen_name, const char* stored_name, bool testing,
                            bool name_fits) {
  // Null stands for both refusals: a cut name and one that SafeOutputName rejects.
  name_ = testing ? chosen_name : name_fits ? SafeOutputName(chosen_name) : nullptr;
  if (name_ == nullptr) {
    host_.ShowError(host::ErrorCode::kCannotCreate, stored_name);
    return false;
  }
  host_.ShowItemName(testing, name_);
  return true;
}

bool ItemOutput::PrepareWay(uint32_t unpacked_size_low, uint32_t dos_time, bool ask_overwrite,
                            bool makes_directory) {
  if (ask_overwrite) {
    const int32_t answer = host_.AskOverwrite(name_, unpacked_size_low, dos_time);
    if (answer == host::kAnswerCancel) {
      if (rules_.cancel_answer_cancels_operation)
        host_.CancelOperation();
      return false;
    }
    if (answer == host::kAnswerNo)
      return false;
  }
  if (OutputGuard::ReachesThroughLink(name_, makes_directory)) {
    host_.ShowError(host::ErrorCode::kCannotCreate, name_);
    return false;
  }
  host_.CreateItemPath(name_);
  return true;
}

bool ItemOutput::Open() {
  if (!guard_.Open(name_, file_)) {
    host_.ShowError(host::ErrorCode::kCannotCreate, name_);
    return false;
  }
  opened_ = true;
  return true;
}

void ItemOutput::Finish(uint32_t dos_time, bool input_failed) {
  SetOutputTime(file_, dos_time);
  if (!file_.Close())
    host_.ShowError(host::ErrorCode::kWriteError, name_);
  const bool cancelled = host_.IsCancelled();
  // Without Keep, opened_ stays set and the destructor removes the file.
  if (!cancelled && !(rules_.remove_after_failed_input && input_failed))
    Keep();
}

}  // namespace gzfmt::plugin
