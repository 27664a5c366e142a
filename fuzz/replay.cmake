# Included from tests/CMakeLists.txt: each fuzz target is also built with a small runner
# of its own instead of libFuzzer and replays its seed corpus and its regressions as a
# plain CTest test, labelled "fuzz-replay", in every build (natively, with the
# sanitizers, for Windows under wine).
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

foreach(name ${GZFMT_FUZZ_TARGETS})
  add_executable(${name}_fuzz_replay ${GZFMT_FUZZ_DIR}/${name}_fuzzer.cpp
    ${GZFMT_FUZZ_DIR}/replay_main.cpp)
  target_link_libraries(${name}_fuzz_replay PRIVATE gzfmt_test_support)
  gzfmt_warnings(${name}_fuzz_replay)
  add_test(NAME fuzz.${name}.replay
    COMMAND ${name}_fuzz_replay ${GZFMT_FUZZ_DIR}/corpus/${name} ${GZFMT_FUZZ_DIR}/regressions/${name})
  set_tests_properties(fuzz.${name}.replay PROPERTIES LABELS fuzz-replay)
endforeach()
