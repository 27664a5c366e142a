# The sources of each fuzz target, shared by the libFuzzer build (fuzz/CMakeLists.txt) and
# the plain corpus replay (fuzz/replay.cmake).
set(GZFMT_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(GZFMT_INFLATE_FUZZ_SOURCES
  ${GZFMT_FUZZ_DIR}/inflate_fuzzer.cpp
  ${GZFMT_FUZZ_DIR}/../tests/support/fake_host.cpp
  ${GZFMT_FUZZ_DIR}/../tests/support/inflate_harness.cpp
  ${GZFMT_FUZZ_DIR}/../tests/support/reference_inflater.cpp)
