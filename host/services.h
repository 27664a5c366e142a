// The host's table of service entry points, as the plug-in sees it, and the calling
// convention shared by the exports and the services.
#pragma once

#include <cstddef>
#include <cstdint>

// Windows plug-in interfaces use __stdcall on 32-bit x86; everywhere else the default.
#if defined(_WIN32) && defined(__i386__)
#define FMT_CALL __stdcall
#else
#define FMT_CALL
#endif

// The exports: undecorated C names, the only symbols the plug-in shows. Hosts built by
// other compilers keep only 4-byte stack alignment on 32-bit x86, so the entry points
// realign the stack before any SSE code can run.
#if defined(_WIN32)
#define FMT_EXPORT_VISIBILITY __declspec(dllexport)
#else
#define FMT_EXPORT_VISIBILITY __attribute__((visibility("default")))
#endif
#if defined(__i386__)
#define FMT_REALIGN __attribute__((force_align_arg_pointer))
#else
#define FMT_REALIGN
#endif
#define FMT_EXPORT extern "C" FMT_EXPORT_VISIBILITY FMT_REALIGN

namespace gzfmt::host {

// Slot numbers of the table; slot k lies at byte offset k times the pointer width.
enum ServiceSlot : size_t {
  kIsItemSelected = 1,
  kCreateItemPath = 2,
  kUpdateCrc = 3,
  kAskOverwrite = 5,
  kIsCancelled = 6,
  kCancelOperation = 7,
  kShowItemName = 8,
  kShowProgress = 9,
  kShowError = 11,
  kPointToFileName = 12,
  kUnixTimeToDosTime = 14,
  kReceiveData = 17,     // optional: may be null
  kShowProgress64 = 26,  // optional: may be null
};

inline constexpr size_t kServiceSlotCount = 33;

// The slots as C function types. An 8-bit boolean is uint8_t; only its low byte is read.
using IsItemSelectedFn = uint8_t(FMT_CALL*)(const void* request, const void* item);
using CreateItemPathFn = void(FMT_CALL*)(const char* path);
using UpdateCrcFn = uint32_t(FMT_CALL*)(uint32_t crc, const void* data, uint32_t count);
using AskOverwriteFn = int32_t(FMT_CALL*)(const char* path, uint32_t size, uint32_t dosTime);
using IsCancelledFn = uint8_t(FMT_CALL*)(void);
using CancelOperationFn = void(FMT_CALL*)(void);
using ShowItemNameFn = void(FMT_CALL*)(uint32_t testing, const char* name);
using ShowProgressFn = void(FMT_CALL*)(uint32_t positionKiB, uint32_t sizeKiB);
using ShowErrorFn = void(FMT_CALL*)(int32_t code, const char* text);
using PointToFileNameFn = const char*(FMT_CALL*)(const char* path);
using UnixTimeToDosTimeFn = uint32_t(FMT_CALL*)(uint32_t seconds, int32_t local);
using ReceiveDataFn = void(FMT_CALL*)(const void* data, int32_t count);
using ShowProgress64Fn = void(FMT_CALL*)(uint64_t position, uint64_t size);

// An untyped slot, as stored in the table.
using ServiceEntry = void(FMT_CALL*)(void);

// The table itself: 33 entry points, 132 bytes on 32-bit Windows.
struct HostServices {
  ServiceEntry slots[kServiceSlotCount];
};
static_assert(sizeof(HostServices) == kServiceSlotCount * sizeof(void*));
#if defined(_WIN32) && defined(__i386__)
static_assert(sizeof(HostServices) == 132, "the host's table is 132 bytes");
#endif

}  // namespace gzfmt::host
