// NameToSystemCodePage for Windows: names into the ANSI code page, one character at a time,
// through the system's own tables.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "platform/archive_name_text.h"

namespace gzfmt::platform {
namespace {

// The system's tables for one code page, taking a character only when it converts back to
// itself. WC_NO_BEST_FIT_CHARS asks for no look-alike (a fullwidth solidus must not become
// '/'), but a system may honour it only in part (wine's support varies with the table), so
// the round trip is what decides: a best fit never reads back as the character it stood
// for, and neither does the default character the system puts for one it lacks.
class CodePageEncoder final : public CharacterEncoder {
 public:
  explicit CodePageEncoder(UINT code_page) : code_page_(code_page) {}

  size_t Encode(char32_t code_point,
                std::span<char, kMaxEncodedCharacter> bytes) const noexcept override {
    wchar_t wide[2] = {};
    int units = 1;
    if (code_point < 0x10000) {
      wide[0] = static_cast<wchar_t>(code_point);
    } else {
      const char32_t offset = code_point - 0x10000;
      wide[0] = static_cast<wchar_t>(0xD800 + (offset >> 10));
      wide[1] = static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
      units = 2;
    }
    BOOL used_default = FALSE;
    const int count =
        ::WideCharToMultiByte(code_page_, WC_NO_BEST_FIT_CHARS, wide, units, bytes.data(),
                              static_cast<int>(bytes.size()), nullptr, &used_default);
    if (count <= 0 || used_default)
      return 0;
    wchar_t back[3] = {};
    const int back_units =
        ::MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, bytes.data(), count, back, 3);
    if (back_units != units || back[0] != wide[0] || (units == 2 && back[1] != wide[1]))
      return 0;
    return static_cast<size_t>(count);
  }

 private:
  UINT code_page_;
};

}  // namespace

void NameToCodePage(char* name, bool cut, uint32_t code_page) {
  // The calls set the thread's last error for characters the code page lacks; a report
  // made later about a file must still find the error its own call left.
  const DWORD last_error = ::GetLastError();
  ConvertUtf8Name(name, cut, CodePageEncoder(code_page));
  ::SetLastError(last_error);
}

void NameToSystemCodePage(char* name, bool cut) {
  if (ClassifyNameText(name, cut) != NameTextKind::kUtf8)
    return;
  const UINT code_page = ::GetACP();
  if (code_page == CP_UTF8)
    return;
  NameToCodePage(name, cut, code_page);
}

}  // namespace gzfmt::platform
