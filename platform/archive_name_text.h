// Names and link targets from an archive as the system's text. Tar writers of today store
// names in UTF-8 (a pax path always is; GNU tar and bsdtar write what a UTF-8 locale
// gives them), while the host's records and the ANSI file API on Windows carry the
// system's ANSI code page. A stored name that is valid UTF-8 and holds more than ASCII is
// therefore converted where it is read, before anything else sees it, so that the listing,
// every host call, the safe-name rules, the link lookup and the file API see one name.
//
// The conversion here is the part every system shares: UTF-8 decoding, the rule for
// characters the code page lacks, and the loop. It encodes through a CharacterEncoder,
// which the system supplies for its code page and a test supplies as a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gzfmt::platform {

// The most bytes a character takes in a code page that a name is converted to.
inline constexpr size_t kMaxEncodedCharacter = 4;

// One character at a time into a code page.
class CharacterEncoder {
 public:
  // Writes the code page's bytes for code_point (above U+007F, never a surrogate, at most
  // U+10FFFF) into bytes and returns their count; 0 when the code page has no character
  // that is exactly this one. A look-alike ("best fit") is not the character.
  virtual size_t Encode(char32_t code_point,
                        std::span<char, kMaxEncodedCharacter> bytes) const noexcept = 0;

 protected:
  ~CharacterEncoder() = default;
};

// What a name's bytes are.
enum class NameTextKind {
  kAscii,    // nothing above 0x7F: the same text in every code page
  kUtf8,     // valid UTF-8 with characters beyond ASCII
  kNotUtf8,  // anything else: bytes of some other encoding, kept as they are
};

// Strict UTF-8: the shortest form only, no surrogates (U+D800 to U+DFFF), nothing above
// U+10FFFF. When cut is true, text is the start of a longer name that did not fit its
// room, and a character that the end of text cuts short does not count against it.
NameTextKind ClassifyNameText(const char* text, bool cut);

// Converts the zero-ended name in place when it is valid UTF-8 beyond ASCII (as
// ClassifyNameText tells, with the same cut); leaves every other name as it is. Returns
// whether it converted.
//
// Each character the encoder lacks becomes one '_', a character beyond U+FFFF (two UTF-16
// units) included. So does one whose encoding could be read as something else than that
// character by the byte-wise rules that follow: an encoding is taken only when its first
// byte is above 0x7F and every later byte is at least 0x40 and not '\' (a double-byte
// code page's trail byte may be 0x5C, which the safe-name rules and the hosts would take
// for a separator), and when it is no longer than the character's UTF-8 form. So no
// conversion makes a '/', '\', '.', ':', digit or control that was not in the name (an
// ASCII letter only as the trail byte of a double-byte character, as the code page has
// it), and the result is never longer than the name: it fits wherever the name did, and
// is written over it. When cut is true a character cut short at the end is dropped.
//
//   "caf\xC3\xA9.txt"        -> "caf\xE9.txt" in code page 1252
//   "\xCE\xB1\xCE\xB2.txt"   -> "__.txt" there (Greek alpha, beta)
//   "\xEF\xBC\x8E\xEF\xBC\x8F" (fullwidth full stop and solidus) -> "__", never "./"
//   "caf\xE9.txt"            -> unchanged (not UTF-8)
bool ConvertUtf8Name(char* name, bool cut, const CharacterEncoder& encoder);

// The system's conversion of a name read from an archive, in place: on Windows into the
// ANSI code page (GetACP) as ConvertUtf8Name does, unless that code page is UTF-8; on
// Linux, where names stay as the stored bytes, nothing. A plain ASCII name costs one scan.
// cut as for ConvertUtf8Name.
void NameToSystemCodePage(char* name, bool cut);

#if defined(_WIN32)
// NameToSystemCodePage's conversion into a code page given, with the system's tables.
void NameToCodePage(char* name, bool cut, uint32_t code_page);
#endif

}  // namespace gzfmt::platform
