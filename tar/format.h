// The tar header block as the reader uses it: 512 bytes laid out as POSIX ustar, every
// field at a fixed offset. Text fields are zero-terminated only when they are shorter
// than their width; numeric fields hold ASCII octal digits, or for size and time GNU's
// base-256 form.
#pragma once

#include <cstdint>

namespace gzfmt::tar {

// Headers and data are laid out in blocks of this size; a header starts on a block
// boundary and the data of an entry is padded to one.
inline constexpr uint32_t kBlockSize = 512;

// Where a field lies in the header block.
struct HeaderField {
  uint32_t offset;
  uint32_t width;
};

inline constexpr HeaderField kNameField{0, 100};
inline constexpr HeaderField kModeField{100, 8};
inline constexpr HeaderField kUidField{108, 8};
inline constexpr HeaderField kGidField{116, 8};
inline constexpr HeaderField kSizeField{124, 12};
inline constexpr HeaderField kMtimeField{136, 12};
inline constexpr HeaderField kChecksumField{148, 8};
inline constexpr HeaderField kTypeFlagField{156, 1};
inline constexpr HeaderField kLinkNameField{157, 100};
inline constexpr HeaderField kMagicField{257, 6};
inline constexpr HeaderField kPrefixField{345, 155};

// The magic that makes the prefix field meaningful: "ustar" and a zero byte. The older
// GNU layout writes "ustar  " (two spaces, then the zero) and has no prefix field there.
inline constexpr char kUstarMagic[6] = {'u', 's', 't', 'a', 'r', '\0'};

// Type flags the reader acts on; every other value is an ordinary entry.
inline constexpr uint8_t kTypeHardLink = '1';
inline constexpr uint8_t kTypeSymbolicLink = '2';
inline constexpr uint8_t kTypeDirectory = '5';
// A GNU long-name entry of this type holds the link target, not the name.
inline constexpr uint8_t kTypeLongLink = 'K';
// Pax extended headers: records for the next entry, and for every later entry. Old
// Solaris tars wrote the first kind as 'X'; it is read the same way.
inline constexpr uint8_t kTypePaxLocal = 'x';
inline constexpr uint8_t kTypePaxLocalSolaris = 'X';
inline constexpr uint8_t kTypePaxGlobal = 'g';
// A GNU volume label: a name for the archive, not an entry of it.
inline constexpr uint8_t kTypeVolumeLabel = 'V';
// An old GNU sparse file: its stored data holds only the file's data segments.
inline constexpr uint8_t kTypeGnuSparse = 'S';

// The old GNU sparse header keeps, where ustar has its prefix, a map of up to four data
// segments, a flag byte that is not zero when extension blocks follow the header, and
// the file's real size (octal or base-256, like the size field). Each extension block
// holds 21 more segments and the same flag at kSparseExtensionFlagOffset. Extension
// blocks stand between the header and the stored data and belong to the header.
// Each segment is a pair of numbers of 12 characters, its offset in the file and its
// length, like the size field in octal or base-256; a pair whose length field is empty
// is unused, and so are the ones after it.
inline constexpr uint32_t kSparseHeaderPairsOffset = 386;
inline constexpr uint32_t kSparseHeaderPairs = 4;
inline constexpr HeaderField kSparseExtendedField{482, 1};
inline constexpr HeaderField kSparseRealSizeField{483, 12};
inline constexpr uint32_t kSparseExtensionPairs = 21;
inline constexpr uint32_t kSparseExtensionFlagOffset = 504;
inline constexpr uint32_t kSparsePairSize = 24;
inline constexpr uint32_t kSparseNumberWidth = 12;

// Mode bit of a directory (octal 040000).
inline constexpr uint64_t kModeDirectory = 040000;

// The name of an entry whose data is the full name (or, of type 'K', the full link
// target) of the entry that follows it.
inline constexpr char kLongNameEntry[] = "././@LongLink";

// The checksum counts its own eight bytes as spaces.
inline constexpr uint32_t kChecksumFieldAsSpaces = 8 * ' ';

// A numeric field is read to its terminator, not to its width (a field filled with
// digits runs on into the next one), but never for more than this many characters.
inline constexpr uint32_t kOctalCharacterLimit = 64;

// GNU's base-256 numbers: a size or time field whose first byte has the top bit set holds
// a big-endian two's-complement number instead of octal digits; bit 6 of that first byte
// is its sign. It lets a size reach 8 GiB and beyond, and a time go before 1970.
inline constexpr uint8_t kBase256Marker = 0x80;
inline constexpr uint8_t kBase256Negative = 0x40;

// Long-name, long-link and pax header entries (and volume labels) in a row are followed
// to the entry they describe; a longer chain than this is taken as a bad archive, so
// that hostile input cannot run the walk on forever.
inline constexpr uint32_t kLongNameChainLimit = 64;

}  // namespace gzfmt::tar
