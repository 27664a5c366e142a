# One set of warnings for every target of the project, treated as errors.
function(gzfmt_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wcast-qual -Wnon-virtual-dtor -Woverloaded-virtual -Werror)
endfunction()

# The same for the tests and their support code, less one: GCC 12 at -O3 reports
# std::string assignments of short literals as overlapping copies (a known false positive
# of its restrict analysis), which test code makes many of; the library code is not
# affected.
function(gzfmt_test_warnings target)
  gzfmt_warnings(${target})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
