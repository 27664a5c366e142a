// The help texts of fmthost and its version line.
#pragma once

#include <string>

#include "fmthost/options.h"

namespace fmthost {

inline constexpr const char* kVersion = "0.1.0";

// The general help for Command::kNone, else the help of one command.
std::string HelpText(Command command);
// "fmthost 0.1.0".
std::string VersionText();

}  // namespace fmthost
