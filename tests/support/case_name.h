// Names parameterised cases after their `what` field, so that a failure reads as a
// sentence: INSTANTIATE_TEST_SUITE_P(..., ::testing::ValuesIn(kCases), CaseName{});
#pragma once

#include <cctype>
#include <string>

#include <gtest/gtest.h>

namespace gzfmt::testing {

struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param_info) const {
    std::string name = param_info.param.what;
    for (char& c : name) {
      if (!std::isalnum(static_cast<unsigned char>(c)))
        c = '_';
    }
    return name;
  }
};

}  // namespace gzfmt::testing
