// Strings in the plug-in's records: zero-terminated inside a fixed field. The plug-in is
// outside the host, so a missing terminator must not make the host read past the field.
#pragma once

#include <cstddef>
#include <string_view>

namespace fmthost {

// Item names and paths have room for this many bytes, the terminating zero included.
inline constexpr size_t kRecordTextCapacity = 1024;

// The text at the start of a field of capacity bytes; empty for a null pointer.
inline std::string_view RecordText(const void* field, size_t capacity = kRecordTextCapacity) {
  if (field == nullptr)
    return {};
  const char* text = static_cast<const char*>(field);
  size_t length = 0;
  while (length < capacity && text[length] != '\0')
    ++length;
  return std::string_view(text, length);
}

}  // namespace fmthost
