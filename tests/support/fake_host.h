// FakeHost: a complete service table for tests. Every slot logs its call, in order, as
// text ("ShowError(13,null)", "AskOverwrite(a\b,5,0x...)"), and answers from settings.
// The slots are plain C functions, so one FakeHost is current at a time: the newest one
// constructed.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/services.h"

namespace gzfmt::testing {

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // The table to hand to Prepare or Host::CopyServices. Reflects the optional-slot
  // settings at the time of the call.
  const void* Table();

  // --- Settings -----------------------------------------------------------------------
  // Answer of AskOverwrite ('Y' goes on; 'N' and 'C' are acted on).
  int32_t overwrite_answer = 'Y';
  // IsCancelled answers true from poll number cancel_after_polls + 1 on; -1: never.
  int64_t cancel_after_polls = -1;
  // IsCancelled answers true once ReceiveData was handed more than this many bytes; -1:
  // never. Unlike a poll count, this places the cancel at the same item data whatever
  // the plug-in polls in between.
  int64_t cancel_after_received = -1;
  // Answer of IsItemSelected, given the item's name.
  std::function<bool(const char* name)> select = [](const char*) { return true; };
  // Whether the optional slots ReceiveData and ShowProgress64 are filled.
  bool provide_receive_data = true;
  bool provide_progress64 = true;
  // Whether CreateItemPath really creates the directories leading to the path.
  bool create_item_paths = true;
  // Called by CreateItemPath last, with the path: a test changes the disk there, as some
  // other program could between the plug-in's steps.
  std::function<void(const char* path)> after_create_item_path;
  // Off, the per-chunk traffic (UpdateCrc, both progress slots, ReceiveData) and the
  // polls are counted but not logged, and received keeps nothing: for inputs that decode
  // to gigabytes or walk millions of entries.
  bool log_data_traffic = true;

  // --- What happened ------------------------------------------------------------------
  std::vector<std::string> calls;
  std::vector<uint8_t> received;  // every byte passed to ReceiveData, in order
  // The system error (errno) each ShowError found, in order: what the plug-in's calls left
  // since its last call to the host, since every slot clears it as it returns.
  std::vector<int> error_reasons;
  int64_t polls = 0;            // IsCancelled calls so far
  uint64_t call_count = 0;      // every call, logged or not
  uint64_t received_bytes = 0;  // bytes passed to ReceiveData, kept or not

  // The calls whose text starts with one of the names, in order.
  std::vector<std::string> CallsNamed(std::initializer_list<const char*> names) const;
  // The calls without the per-chunk traffic (UpdateCrc, progress, ReceiveData).
  std::vector<std::string> CallsWithoutDataTraffic() const;
  // The ShowError calls alone.
  std::vector<std::string> Errors() const { return CallsNamed({"ShowError"}); }

  static FakeHost& Current();

 private:
  host::HostServices table_{};
  FakeHost* previous_ = nullptr;
};

// The host's CRC-32 service: the running update with no inversion on entry or exit.
uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t count);

}  // namespace gzfmt::testing
