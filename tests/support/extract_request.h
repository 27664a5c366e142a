// The extraction request a host passes to Extract and TarExtract, built for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gzfmt::testing {

struct ExtractFlags {
  bool keep_paths = true;
  bool testing = false;
};

// A cleared request record with the archive path and the two flags set.
std::vector<uint8_t> ExtractRequest(const std::string& archive_path, ExtractFlags flags = {});

}  // namespace gzfmt::testing
