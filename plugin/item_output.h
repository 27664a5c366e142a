// ItemOutput: the way one extracted item reaches its file, the same for a plain gzip file
// and a tar entry. In order: the name it goes out under (refused when unsafe or cut),
// ShowItemName, AskOverwrite, the check that no link stands on the way, CreateItemPath,
// the guarded open, and at the end its time, the close and the decision whether the file
// stays. An opened output that is not kept is removed when the ItemOutput goes away, so a
// path that gives up half way leaves no partial file behind.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "platform/platform.h"
#include "plugin/output_guard.h"

namespace gzfmt::plugin {

// What the two extractors do differently with an output.
struct OutputRules {
  // A 'C' answer to AskOverwrite also calls CancelOperation, so that a walk over more
  // items ends when it next polls; a single item has nothing after it to stop.
  bool cancel_answer_cancels_operation = false;
  // An output whose input failed under it (the archive's input failed, or a tar entry's
  // data was not all in the stream) is removed, as one the user stopped always is: with
  // its stored time a partial file would look complete. Without it the file keeps what
  // was decoded before the failure.
  bool remove_after_failed_input = false;
};

class ItemOutput {
 public:
  ItemOutput(const host::Host& host, const OutputGuard& guard, OutputRules rules)
      : host_(host), guard_(guard), rules_(rules) {}
  ItemOutput(const ItemOutput&) = delete;
  ItemOutput& operator=(const ItemOutput&) = delete;
  // Removes an opened output that was not kept.
  ~ItemOutput();

  // Chooses the name the item is written (or tested) under and shows it to the host.
  // Only a name that is written needs to be safe; testing writes nothing. A stored name
  // that did not fit the item was cut, and the file it names is not the one stored.
  // False, with stored_name reported as an output that cannot be created, when refused.
  bool ChooseName(const char* chosen_name, const char* stored_name, bool testing, bool name_fits);
  // The name ChooseName settled on.
  const char* Name() const { return name_; }

  // Prepares the way to the output: asks the host whether to write it (unless
  // ask_overwrite is false), checks that no link stands on the way, then lets the host
  // create the directories, which it would make wherever a planted link leads.
  // makes_directory says the output is a directory that makes its own path, which then
  // may not be a link either. False when the host declined or the way was refused.
  bool PrepareWay(uint32_t unpacked_size_low, uint32_t dos_time, bool ask_overwrite,
                  bool makes_directory);

  // Opens the output through the guard; false after the report when it cannot be made.
  bool Open();
  platform::OutputFile& File() { return file_; }

  // Sets the time (before closing: setting it flushes, and the closed file shows it),
  // closes and reports a failed close; then keeps the output unless the user stopped it
  // or, under the rules, its input failed.
  void Finish(uint32_t dos_time, bool input_failed);

  // The output stays when this ItemOutput goes away.
  void Keep() { opened_ = false; }

 private:
  const host::Host& host_;
  const OutputGuard& guard_;
  const OutputRules rules_;
  const char* name_ = nullptr;
  platform::OutputFile file_;
  bool opened_ = false;  // an output was made and is not kept yet
};

}  // namespace gzfmt::plugin
