// The numbers the plug-in and the host agree on: error codes for ShowError, the results
// of the list operations and the answers of the overwrite question.
#pragma once

#include <cstdint>

namespace gzfmt::host {

// Codes passed to ShowError. The host turns each into the message the user sees.
enum class ErrorCode : int32_t {
  kCrcMismatch = 0,    // decoded data differs from the trailer's CRC-32
  kMessage = 1,        // a formatted message text
  kBadData = 4,        // a list result of 2 or 3 during extraction
  kOutOfMemory = 5,    // memory for a decode table, the stream buffer or the links ran out
  kReadError = 6,      // a list result of 4, or the decoded stream failed
  kWriteError = 7,     // an output could not be written or closed
  kUnknownMethod = 8,  // compression method other than deflate
  kCannotCreate = 10,  // an output file or directory cannot be created
  kInputFailed = 13,   // the archive ended or failed while decoding
  kAfterMessage = 15,  // follows a kMessage report
};

// Results of GetListItem and TarGetListItem.
enum ListResult : int32_t {
  kListEnd = 0,
  kListItem = 1,
  kListBadData = 2,
  kListBadDataToo = 3,  // never produced; treated exactly like kListBadData
  kListReadError = 4,
};

// Answers of AskOverwrite that the plug-in acts on; any other answer means "write".
inline constexpr int32_t kAnswerCancel = 'C';
inline constexpr int32_t kAnswerNo = 'N';

}  // namespace gzfmt::host
