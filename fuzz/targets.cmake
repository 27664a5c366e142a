# The fuzz targets and their sources, shared by the libFuzzer build (fuzz/CMakeLists.txt)
# and the plain corpus replay (fuzz/replay.cmake). Each target <name> is built from
# <name>_fuzzer.cpp and the sources listed in GZFMT_<NAME>_FUZZ_SOURCES, and has its seed
# corpus in corpus/<name> and its regressions in regressions/<name>.
set(GZFMT_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
set(GZFMT_FUZZ_TARGETS inflate listing plain_extract tar_reader tar_extract output_names)

set(GZFMT_FUZZ_SUPPORT ${GZFMT_FUZZ_DIR}/../tests/support)
set(GZFMT_INFLATE_FUZZ_SOURCES
  ${GZFMT_FUZZ_SUPPORT}/fake_host.cpp
  ${GZFMT_FUZZ_SUPPORT}/inflate_harness.cpp
  ${GZFMT_FUZZ_SUPPORT}/reference_inflater.cpp
  ${GZFMT_FUZZ_SUPPORT}/zlib_reference.cpp)
set(GZFMT_LISTING_FUZZ_SOURCES ${GZFMT_FUZZ_SUPPORT}/fake_host.cpp)
set(GZFMT_PLAIN_EXTRACT_FUZZ_SOURCES
  ${GZFMT_FUZZ_SUPPORT}/fake_host.cpp
  ${GZFMT_FUZZ_SUPPORT}/extract_request.cpp
  ${GZFMT_FUZZ_SUPPORT}/zlib_reference.cpp)
set(GZFMT_TAR_READER_FUZZ_SOURCES ${GZFMT_FUZZ_SUPPORT}/fake_host.cpp)
set(GZFMT_TAR_EXTRACT_FUZZ_SOURCES
  ${GZFMT_FUZZ_SUPPORT}/fake_host.cpp
  ${GZFMT_FUZZ_SUPPORT}/extract_request.cpp
  ${GZFMT_FUZZ_SUPPORT}/gzip_builder.cpp
  ${GZFMT_FUZZ_SUPPORT}/deflate_bit_writer.cpp
  ${GZFMT_FUZZ_SUPPORT}/zlib_reference.cpp)
set(GZFMT_OUTPUT_NAMES_FUZZ_SOURCES)

# The sources of one target.
function(gzfmt_fuzz_sources name out)
  string(TOUPPER ${name} upper)
  set(${out} ${GZFMT_FUZZ_DIR}/${name}_fuzzer.cpp ${GZFMT_${upper}_FUZZ_SOURCES} PARENT_SCOPE)
endfunction()
