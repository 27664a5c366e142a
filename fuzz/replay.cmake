# Included from tests/CMakeLists.txt: each fuzz target is also built with a small runner
# of its own instead of libFuzzer and replays its seed corpus and its regressions as a
# plain CTest test, in every build (natively, with the sanitizers, for Windows under wine).
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)

add_executable(inflate_fuzz_replay ${GZFMT_INFLATE_FUZZ_SOURCES} ${GZFMT_FUZZ_DIR}/replay_main.cpp)
target_link_libraries(inflate_fuzz_replay PRIVATE gzfmt_core ZLIB::ZLIB)
target_include_directories(inflate_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
gzfmt_warnings(inflate_fuzz_replay)
add_test(NAME fuzz.inflate.replay
  COMMAND inflate_fuzz_replay ${GZFMT_FUZZ_DIR}/corpus/inflate ${GZFMT_FUZZ_DIR}/regressions/inflate)
