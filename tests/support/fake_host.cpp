/*
 * Plays the host for the plug-in: Table hands out plain functions, which get no object argument
 * and so reach the newest FakeHost through current. They read its settings and record calls as
 * text, which CallsNamed and CallsWithoutDataTraffic filter afterwards. A FakeHost must therefore
 * be alive whenever a slot is called. With log_data_traffic off, the calls made per chunk of data
 * are counted but leave no text.
 */
#include "tests/support/fake_host.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/support/system_names.h"

namespace gzfmt::testing {
namespace {

FakeHost* current = nullptr;

// Every slot clears the system error as it returns, as fmthost's do, so that the error a
// report finds is the one the plug-in's own calls left since its last call to the host.
class ClearsSystemErrorOnReturn {
 public:
  ClearsSystemErrorOnReturn() = default;
  // A guard declared first in a slot is destroyed last, after the slot's other locals.
  ~ClearsSystemErrorOnReturn() { errno = 0; }
  ClearsSystemErrorOnReturn(const ClearsSystemErrorOnReturn&) = delete;
  ClearsSystemErrorOnReturn& operator=(const ClearsSystemErrorOnReturn&) = delete;
};

std::string Text(const char* text) {
  return text == nullptr ? "null" : text;
}

std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "0x%08X", value);
  return buffer;
}

void Log(std::string call) {
  FakeHost& fake = FakeHost::Current();
  ++fake.call_count;
  fake.calls.push_back(std::move(call));
}

// The per-chunk calls: logged only while the host logs data traffic.
bool LogsTraffic() {
  FakeHost& fake = FakeHost::Current();
  if (fake.log_data_traffic)
    return true;
  // Log does the counting when this returns true, so call_count goes up once either way.
  ++fake.call_count;
  return false;
}

uint8_t FMT_CALL IsItemSelected(const void* /*request*/, const void* item) {
  const ClearsSystemErrorOnReturn clears;
  const char* name = static_cast<const char*>(item);
  Log("IsItemSelected(" + Text(name) + ")");
  return FakeHost::Current().select(name) ? 1 : 0;
}

void CreateLeadingDirectories(const char* path) {
  // The separators of this system: on Linux a '\' is part of a name.
  std::string native(path);
  for (char& c : native) {
    if (IsSystemSeparator(c))
      c = '/';
  }
  // The directories leading to the path, not its last component: "dir/" leads to nothing.
  while (!native.empty() && native.back() == '/')
    native.pop_back();
  const std::filesystem::path parent = std::filesystem::path(native).parent_path();
  std::error_code ignored;
  if (!parent.empty())
    std::filesystem::create_directories(parent, ignored);
}

void FMT_CALL CreateItemPath(const char* path) {
  const ClearsSystemErrorOnReturn clears;
  Log("CreateItemPath(" + Text(path) + ")");
  FakeHost& fake = FakeHost::Current();
  if (fake.create_item_paths)
    CreateLeadingDirectories(path);
  // Runs once the directories have been tried, so a test can change them before the plug-in goes
  // on.
  if (fake.after_create_item_path)
    fake.after_create_item_path(path);
}

uint32_t FMT_CALL UpdateCrc(uint32_t crc, const void* data, uint32_t count) {
  const ClearsSystemErrorOnReturn clears;
  if (LogsTraffic())
    Log("UpdateCrc(" + std::to_string(count) + ")");
  return UpdateCrc32(crc, data, count);
}

int32_t FMT_CALL AskOverwrite(const char* path, uint32_t size, uint32_t dos_time) {
  const ClearsSystemErrorOnReturn clears;
  Log("AskOverwrite(" + Text(path) + "," + std::to_string(size) + "," + Hex(dos_time) + ")");
  return FakeHost::Current().overwrite_answer;
}

uint8_t FMT_CALL IsCancelled() {
  const ClearsSystemErrorOnReturn clears;
  FakeHost& fake = FakeHost::Current();
  // The poll counts before the comparison: with cancel_after_polls = 2, the first two polls answer
  // 0 and later ones 1. A negative limit switches its condition off, and cancel_after_received = 0
  // cancels once a single byte has come.
  ++fake.polls;
  const bool cancelled = (fake.cancel_after_polls >= 0 && fake.polls > fake.cancel_after_polls) ||
                         (fake.cancel_after_received >= 0 &&
                          fake.received_bytes > static_cast<uint64_t>(fake.cancel_after_received));
  if (LogsTraffic())
    Log(cancelled ? "IsCancelled()=1" : "IsCancelled()=0");
  return cancelled ? 1 : 0;
}

void FMT_CALL CancelOperation() {
  const ClearsSystemErrorOnReturn clears;
  Log("CancelOperation()");
}

void FMT_CALL ShowItemName(uint32_t testing, const char* name) {
  const ClearsSystemErrorOnReturn clears;
  Log("ShowItemName(" + std::to_string(testing) + "," + Text(name) + ")");
}

void FMT_CALL ShowProgress(uint32_t position_kib, uint32_t size_kib) {
  const ClearsSystemErrorOnReturn clears;
  if (LogsTraffic())
    Log("ShowProgress(" + std::to_string(position_kib) + "," + std::to_string(size_kib) + ")");
}

void FMT_CALL ShowError(int32_t code, const char* text) {
  // errno is read before building the log text can change it.
  FakeHost::Current().error_reasons.push_back(errno);
  const ClearsSystemErrorOnReturn clears;
  Log("ShowError(" + std::to_string(code) + "," + Text(text) + ")");
}

// The result points into path, not to a copy, and is empty when path ends in a separator. This
// call is neither logged nor counted.
const char* FMT_CALL PointToFileName(const char* path) {
  const ClearsSystemErrorOnReturn clears;
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsSystemSeparator(*p))
      name = p + 1;
  }
  return name;
}

uint32_t FMT_CALL UnixTimeToDosTime(uint32_t seconds, int32_t local) {
  const ClearsSystemErrorOnReturn clears;
  Log("UnixTimeToDosTime(" + std::to_string(seconds) + "," + std::to_string(local) + ")");
  // The seconds are widened first, so that the product is formed in 64 bits. The local argument is
  // only logged and does not affect the conversion.
  const platform::FileTime utc =
      platform::kUnixEpochAsFileTime + static_cast<uint64_t>(seconds) * platform::kTicksPerSecond;
  platform::FileTime local_time = 0;
  uint32_t packed = 0;
  if (!platform::FileTimeToLocalFileTime(utc, &local_time) ||
      !platform::FileTimeToDosDateTime(local_time, &packed)) {
    return 0;
  }
  return packed;
}

void FMT_CALL ReceiveData(const void* data, int32_t count) {
  const ClearsSystemErrorOnReturn clears;
  FakeHost& fake = FakeHost::Current();
  // Counted even when traffic is not logged, because IsCancelled compares it with
  // cancel_after_received.
  fake.received_bytes += static_cast<uint64_t>(count);
  if (!LogsTraffic())
    return;
  Log("ReceiveData(" + std::to_string(count) + ")");
  const auto* bytes = static_cast<const uint8_t*>(data);
  fake.received.insert(fake.received.end(), bytes, bytes + count);
}

void FMT_CALL ShowProgress64(uint64_t position, uint64_t size) {
  const ClearsSystemErrorOnReturn clears;
  if (LogsTraffic())
    Log("ShowProgress64(" + std::to_string(position) + "," + std::to_string(size) + ")");
}

template <typename Fn>
host::ServiceEntry Entry(Fn fn) {
  // A function may only be called through its real type, so the caller has to cast the entry back
  // to the exact signature.
  return reinterpret_cast<host::ServiceEntry>(fn);
}

}  // namespace

FakeHost::FakeHost() : previous_(current) {
  current = this;
}

FakeHost::~FakeHost() {
  // Fakes can nest, but must be destroyed in reverse order of construction, or current ends up on
  // the wrong one.
  current = previous_;
}

FakeHost& FakeHost::Current() {
  return *current;
}

// The two provide_ settings are read here, so they must be set before the call. The table is a
// member: the pointer lasts as long as this object, and another call refills the same table.
const void* FakeHost::Table() {
  table_ = {};
  table_.slots[host::kIsItemSelected] = Entry(&IsItemSelected);
  table_.slots[host::kCreateItemPath] = Entry(&CreateItemPath);
  table_.slots[host::kUpdateCrc] = Entry(&UpdateCrc);
  table_.slots[host::kAskOverwrite] = Entry(&AskOverwrite);
  table_.slots[host::kIsCancelled] = Entry(&IsCancelled);
  table_.slots[host::kCancelOperation] = Entry(&CancelOperation);
  table_.slots[host::kShowItemName] = Entry(&ShowItemName);
  table_.slots[host::kShowProgress] = Entry(&ShowProgress);
  table_.slots[host::kShowError] = Entry(&ShowError);
  table_.slots[host::kPointToFileName] = Entry(&PointToFileName);
  table_.slots[host::kUnixTimeToDosTime] = Entry(&UnixTimeToDosTime);
  if (provide_receive_data)
    table_.slots[host::kReceiveData] = Entry(&ReceiveData);
  if (provide_progress64)
    table_.slots[host::kShowProgress64] = Entry(&ShowProgress64);
  return &table_;
}

std::vector<std::string> FakeHost::CallsNamed(std::initializer_list<const char*> names) const {
  std::vector<std::string> result;
  for (const std::string& call : calls) {
    for (const char* name : names) {
      const size_t length = std::strlen(name);
      // The '(' test keeps ShowProgress from also matching ShowProgress64, and the break adds a
      // call once even if two names match.
      if (call.compare(0, length, name) == 0 && call.size() > length && call[length] == '(') {
        result.push_back(call);
        break;
      }
    }
  }
  return result;
}

std::vector<std::string> FakeHost::CallsWithoutDataTraffic() const {
  std::vector<std::string> result;
  for (const std::string& call : calls) {
    // Without a '(', the ShowProgress prefix drops ShowProgress64 too. IsCancelled entries stay,
    // though they also depend on log_data_traffic.
    if (call.rfind("UpdateCrc(", 0) == 0 || call.rfind("ShowProgress", 0) == 0 ||
        call.rfind("ReceiveData(", 0) == 0) {
      continue;
    }
    result.push_back(call);
  }
  return result;
}

// zlib's crc32 inverts the value on entry and exit, and the inversions here cancel that, so a
// result can be passed back in for the next chunk. Starting from 0xFFFFFFFF, the text 123456789
// gives 0x340BC6D9, whose inverse is the usual CRC 0xCBF43926.
uint32_t UpdateCrc32(uint32_t crc, const void* data, uint32_t count) {
  return ~static_cast<uint32_t>(
      crc32(~crc & 0xFFFFFFFFu, static_cast<const Bytef*>(data), static_cast<uInt>(count)));
}

}  // namespace gzfmt::testing
