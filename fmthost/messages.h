// The texts of the plug-in's ShowError codes.
#pragma once

#include <cstdint>
#include <string>

namespace fmthost {

// The message for one report. text is what the plug-in passed with the code: a file
// name or path for most codes (it may be null), the whole message for code 1.
std::string ErrorMessage(int32_t code, const char* text);

}  // namespace fmthost
