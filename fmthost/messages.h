// The texts of the plug-in's ShowError codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fmthost {

// What the host knows about a report beyond its code and text.
struct ReportDetails {
  // The system's reason for the plug-in's failed call (system_error.h), added to read,
  // write and create errors; empty when the system gave none.
  std::string reason;
  // For a create error: the path is the archive being read (same file by identity), which
  // the plug-in refuses to replace.
  bool names_archive = false;
};

// The message for one report. text is what the plug-in passed with the code: a file
// name or path for most codes (it may be null), the whole message for code 1.
std::string ErrorMessage(int32_t code, const char* text, const ReportDetails& details = {});

// The read, write and create errors: the system's reason is shown with them.
bool CarriesSystemReason(int32_t code);
// Code 10: an output file or directory could not be created, or was refused.
bool IsCreateError(int32_t code);
// Code 13: the archive's input failed (cut short, or a read of it failed).
bool IsInputFailure(int32_t code);

// Why the plug-in refuses name as an output name, or null when it does not: after the
// leading separators it is empty, starts with a drive prefix ("C:", on Windows alone), or
// has a ".." component, with the system's separators. The plug-in makes the same
// decision; the host tells the user which it was.
const char* UnsafeNameReason(std::string_view name);

}  // namespace fmthost
