// Whether a standard stream is an interactive terminal: the host asks questions and
// draws its progress bar only there.
#pragma once

#include <cstdio>

namespace fmthost {

bool IsTerminal(std::FILE* stream);

}  // namespace fmthost
