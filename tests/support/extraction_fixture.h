// The plug-in's whole context, driven as a host drives it: Open and Close for the
// listing, then Extract. Each test gets a fresh destination that is the current
// directory while it runs, and a folder beside it for the archives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plugin/plugin_context.h"
#include "tests/support/extract_request.h"
#include "tests/support/fake_host.h"
#include "tests/support/temp_dir.h"

namespace gzfmt::testing {

class ExtractionFixture : public ::testing::Test {
 protected:
  // destination: where the destination lies below the temporary root.
  explicit ExtractionFixture(const std::filesystem::path& destination = "dest");

  // Writes an archive into the inputs folder (or where an absolute path says); its path.
  std::string WriteArchive(const std::vector<uint8_t>& bytes,
                           const std::filesystem::path& where) const;
  // Lists the archive (Open, Close) and extracts it; only the extraction's calls and data
  // stay in fake_. Extract's result.
  int32_t ExtractFile(const std::string& path, ExtractFlags flags = {});

  FakeHost fake_;
  TempDir root_;
  std::filesystem::path dest_;
  std::filesystem::path inputs_;
  ScopedCurrentDirectory in_destination_;
  std::unique_ptr<plugin::PluginContext> context_ = std::make_unique<plugin::PluginContext>();
  uint8_t format_info_[256] = {};
};

}  // namespace gzfmt::testing
