// Host: the plug-in's only way to call the host. It keeps the copy of the service table
// that Prepare made and calls its slots with their proper types. Only the two optional
// slots are tested for null; a host must fill the others.
#pragma once

#include <cstdint>

#include "host/codes.h"
#include "host/services.h"

namespace gzfmt::host {

class Host {
 public:
  Host() = default;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Replaces the copy of the table whole.
  void CopyServices(const void* table);
  bool Prepared() const { return prepared_; }

  bool IsItemSelected(const void* request, const void* item) const {
    return (Slot<IsItemSelectedFn>(kIsItemSelected)(request, item) & 0xFF) != 0;
  }
  void CreateItemPath(const char* path) const { Slot<CreateItemPathFn>(kCreateItemPath)(path); }
  uint32_t UpdateCrc(uint32_t crc, const void* data, uint32_t count) const {
    return Slot<UpdateCrcFn>(kUpdateCrc)(crc, data, count);
  }
  int32_t AskOverwrite(const char* path, uint32_t size, uint32_t dos_time) const {
    return Slot<AskOverwriteFn>(kAskOverwrite)(path, size, dos_time);
  }
  bool IsCancelled() const { return (Slot<IsCancelledFn>(kIsCancelled)() & 0xFF) != 0; }
  void CancelOperation() const { Slot<CancelOperationFn>(kCancelOperation)(); }
  void ShowItemName(bool testing, const char* name) const {
    Slot<ShowItemNameFn>(kShowItemName)(testing ? 1u : 0u, name);
  }
  void ShowProgress(uint32_t position_kib, uint32_t size_kib) const {
    Slot<ShowProgressFn>(kShowProgress)(position_kib, size_kib);
  }
  void ShowError(ErrorCode code, const void* text = nullptr) const {
    Slot<ShowErrorFn>(kShowError)(static_cast<int32_t>(code), static_cast<const char*>(text));
  }
  const char* PointToFileName(const char* path) const {
    return Slot<PointToFileNameFn>(kPointToFileName)(path);
  }
  uint32_t UnixTimeToDosTime(uint32_t seconds) const {
    return Slot<UnixTimeToDosTimeFn>(kUnixTimeToDosTime)(seconds, 1);
  }

  bool HasReceiveData() const { return services_.slots[kReceiveData] != nullptr; }
  void ReceiveData(const void* data, int32_t count) const {
    if (HasReceiveData())
      Slot<ReceiveDataFn>(kReceiveData)(data, count);
  }
  bool HasShowProgress64() const { return services_.slots[kShowProgress64] != nullptr; }
  void ShowProgress64(uint64_t position, uint64_t size) const {
    if (HasShowProgress64())
      Slot<ShowProgress64Fn>(kShowProgress64)(position, size);
  }

 private:
  template <typename Fn>
  Fn Slot(ServiceSlot slot) const {
    return reinterpret_cast<Fn>(services_.slots[slot]);
  }

  HostServices services_{};
  bool prepared_ = false;
};

}  // namespace gzfmt::host
