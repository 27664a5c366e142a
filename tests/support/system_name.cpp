/*
 * Turns a name stored in an archive into the form a listing shows, and a listed name into the
 * UTF-8 a file system reports. On Windows both go through UTF-16 and share one widening step,
 * whose empty result makes each return the bytes it was given; elsewhere names pass through
 * unchanged.
 */
#include "tests/support/system_name.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>
#endif

namespace gzfmt::testing {

#if defined(_WIN32)
namespace {

std::wstring Widen(std::string_view text, UINT code_page, DWORD flags) {
  if (text.empty())
    return {};
  const int size = static_cast<int>(text.size());
  // With a null buffer and size 0 the call only measures, returning the UTF-16 units needed; the
  // second call fills a buffer of that size.
  const int units = ::MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  if (units <= 0)
    return {};
  std::wstring wide(static_cast<size_t>(units), L'\0');
  ::MultiByteToWideChar(code_page, flags, text.data(), size, wide.data(), units);
  return wide;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as ASCII without the
    // cast.
    if (static_cast<unsigned char>(c) > 0x7F)
      return false;
  }
  return true;
}

}  // namespace

bool SystemNamesModelled() {
  return ::GetACP() == 1252;
}

unsigned SystemCodePage() {
  return ::GetACP();
}

std::string ListedName(std::string_view stored) {
  // An empty name counts as ASCII and leaves here, so an empty wide string below can only mean a
  // failed conversion.
  if (IsAscii(stored))
    return std::string(stored);
  const std::wstring wide = Widen(stored, CP_UTF8, MB_ERR_INVALID_CHARS);
  if (wide.empty())
    return std::string(stored);  // not UTF-8: the bytes stay
  std::string listed;
  for (size_t i = 0; i < wide.size(); ++i) {
    const wchar_t unit = wide[i];
    // U+00E9 becomes the byte 0xE9 and U+20AC becomes '_'; U+1F600 arrives as D83D DE00 and gives
    // a single '_'.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
      listed += static_cast<char>(unit);
      continue;
    }
    listed += '_';
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size())
      ++i;  // the low half of the pair is the same character
  }
  return listed;
}

std::string DiskName(std::string_view listed) {
  const std::wstring wide = Widen(listed, CP_ACP, 0);
  if (wide.empty())
    return std::string(listed);
  const int size = static_cast<int>(wide.size());
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}
#else
bool SystemNamesModelled() {
  return true;
}

unsigned SystemCodePage() {
  return 0;
}

std::string ListedName(std::string_view stored) {
  return std::string(stored);
}

std::string DiskName(std::string_view listed) {
  return std::string(listed);
}
#endif

}  // namespace gzfmt::testing
