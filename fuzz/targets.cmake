# The fuzz targets, shared by the libFuzzer build (fuzz/CMakeLists.txt) and the plain
# corpus replay (fuzz/replay.cmake). Each target <name> is built from <name>_fuzzer.cpp
# and gzfmt_test_support, and has its seed corpus in corpus/<name> and its regressions in
# regressions/<name>.
set(GZFMT_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(GZFMT_FUZZ_TARGETS inflate listing plain_extract tar_reader tar_extract output_names)
