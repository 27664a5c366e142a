// The texts fmthost shows for the plug-in's ShowError codes.
#include "fmthost/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace fmthost {
namespace {

// One call of ErrorMessage without details. A null text means that the plug-in gave no name; what
// labels the row when it fails.
struct MessageCase {
  const char* what;
  int32_t code;
  const char* text;
  const char* message;
};

// Most codes read "name: message", and without the prefix when the name is null or empty. Code 1
// is different, since its text is already the whole message. A code without a text of its own
// shows its number, so 42 with "f" gives "f: error 42". Escaping applies to all of these forms.
const MessageCase kMessageCases[] = {
    {"CRC error names the output", 0, "notes.txt", "notes.txt: CRC error: the data is damaged"},
    {"code 1 is the message itself", 1, "a/f (d/h --> a/f)", "a/f (d/h --> a/f)"},
    {"bad data without a name", 4, nullptr, "bad archive data"},
    {"out of memory", 5, nullptr, "out of memory"},
    {"read error names the archive", 6, "/x/a.tgz", "/x/a.tgz: read error"},
    {"read error without a name", 6, nullptr, "read error"},
    {"write error names the output", 7, "out.bin", "out.bin: write error"},
    {"write error without a name", 7, nullptr, "write error"},
    {"unknown method names the stored item", 8, "dir/item", "dir/item: unknown compression method"},
#if defined(_WIN32)
    {"cannot create names the path", 10, "a\\b", "a\\b: cannot create"},
#else
    {"cannot create names the path, a backslash escaped", 10, "a\\b", "a\\\\b: cannot create"},
#endif
    {"a name is escaped", 7, "x\x1b[2Jy\nz", "x\\033[2Jy\\nz: write error"},
    {"so is the text of a code-1 message", 1, "a\nb (c --> a\nb)", "a\\nb (c --> a\\nb)"},
    {"end of input", 13, nullptr, "unexpected end of archive, or the archive could not be read"},
    {"after a code-1 message", 15, nullptr,
     "link target missing or outside the destination; no copy was made"},
    {"an unknown code", 9, nullptr, "error 9"},
    {"an unknown code with a name", 42, "f", "f: error 42"},
    {"an empty name is no name", 10, "", "cannot create"},
};

class ErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessageTest, NamesTheFileWhereOneIsGiven) {
  const MessageCase& c = GetParam();
  // The call without details, so neither a system reason nor a remark about the archive can
  // appear.
  EXPECT_EQ(ErrorMessage(c.code, c.text), c.message) << c.what;
}

// A TEST_P has no cases until a table is bound to its fixture; a row added to the table becomes a
// test without further code.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorMessageTest, ::testing::ValuesIn(kMessageCases));

// What the host adds from what it knows: the system's reason, and why the plug-in refused
// an output it never tried to create.
struct DetailedCase {
  const char* what;
  int32_t code;
  const char* text;
  // Empty when the system gave no reason; the message then ends without a second colon.
  const char* reason;
  // True when the refused output is the archive being read, which the message cannot tell from the
  // name alone.
  bool names_archive;
  const char* message;
};

// The reason is added for codes 6, 7 and 10 and ignored for 0. For code 10 the name is looked at
// as well: "a/../b" has a component that is exactly "..", while "a..b/..c" splits into "a..b" and
// "..c" and therefore keeps the system's reason.
const DetailedCase kDetailedCases[] = {
    {"a write error with its reason", 7, "out.bin", "No space left on device", false,
     "out.bin: write error: No space left on device"},
    {"a read error without a name", 6, nullptr, "Input/output error", false,
     "read error: Input/output error"},
    {"a create error with its reason", 10, "out.bin", "Not a directory", false,
     "out.bin: cannot create: Not a directory"},
    {"no reason, nothing added", 10, "out.bin", "", false, "out.bin: cannot create"},
    {"other codes take no reason", 0, "out.bin", "Not a directory", false,
     "out.bin: CRC error: the data is damaged"},
    {"a parent component", 10, "../x", "", false, "../x: unsafe name (a '..' component); skipped"},
    {"a parent component inside", 10, "a/../b", "", false,
     "a/../b: unsafe name (a '..' component); skipped"},
    {"only separators", 10, "//", "", false,
     "//: unsafe name (nothing is left of it after the leading separators); skipped"},
    {"dots inside a component are safe", 10, "a..b/..c", "Permission denied", false,
     "a..b/..c: cannot create: Permission denied"},
    {"the archive being read", 10, "notes.gz", "", true,
     "notes.gz: would overwrite the archive being read; skipped"},
};

class DetailedMessageTest : public ::testing::TestWithParam<DetailedCase> {};

TEST_P(DetailedMessageTest, SaysWhyWhereTheHostKnows) {
  const DetailedCase& c = GetParam();
  ReportDetails details;
  details.reason = c.reason;
  details.names_archive = c.names_archive;
  EXPECT_EQ(ErrorMessage(c.code, c.text, details), c.message) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, DetailedMessageTest, ::testing::ValuesIn(kDetailedCases));

// Why a name was refused depends on the system: a '\' separates and "C:" is a drive on
// Windows alone. On Linux neither makes a name unsafe, so a create that failed for such a
// name is reported with the system's reason.
TEST(ErrorMessage, GivesTheReasonsOfTheSystemsOwnRules) {
  ReportDetails details;
  // Set for both systems on purpose: where the name itself is unsafe, that explanation takes the
  // place of the reason, and otherwise the reason is shown.
  details.reason = "Permission denied";
#if defined(_WIN32)
  EXPECT_EQ(ErrorMessage(10, "a\\..\\b", details),
            "a\\..\\b: unsafe name (a '..' component); skipped");
  // The drive prefix is found behind the leading separator, so the check does not stop at the
  // first character.
  EXPECT_EQ(ErrorMessage(10, "/C:x", details), "/C:x: unsafe name (a drive prefix); skipped");
#else
  // The name is one component here, so its ".." is harmless; each backslash is doubled by the
  // escaping.
  EXPECT_EQ(ErrorMessage(10, "a\\..\\b", details),
            "a\\\\..\\\\b: cannot create: Permission denied");
  EXPECT_EQ(ErrorMessage(10, "/C:x", details), "/C:x: cannot create: Permission denied");
#endif
}

TEST(ErrorMessage, ReadsNoFurtherThanAPathField) {
  // A name without its terminating zero: only the 1024 bytes of the field are read.
  std::string field(1024, 'n');
  // The string's own terminating zero comes after "beyond", so a reader that ran on to the zero
  // would show these six characters too.
  field += "beyond";
  const std::string message = ErrorMessage(7, field.c_str());
  // All 1024 characters are expected back: the limit must not shorten a name that fills the field.
  EXPECT_EQ(message, std::string(1024, 'n') + ": write error");
}

}  // namespace
}  // namespace fmthost
