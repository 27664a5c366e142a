# Runs one command of an end-to-end test and checks all that it did. CTest's own checks
# take either the exit status or the output, never both; this takes both, and the
# extracted bytes.
#
#   cmake [-DSTATUS=N] [-DOUTPUT_1=REGEX [-DOUTPUT_2=REGEX ...]] [-DFRESH_DIR=DIR]
#         [-DTOUCH=FILE] [-DCOPY_FROM=FILE -DCOPY_TO=FILE] [-DGOT=FILE -DEXPECTED=FILE]
#         [-DABSENT=PATH] -P check_run.cmake --
#         [EMULATOR...] PROGRAM ARGS...
#
#   STATUS     the exit status the command must end with (default 0)
#   OUTPUT_n   regular expressions that must each match its output (stdout and stderr)
#   FRESH_DIR  removed before the run, so that what an earlier run left proves nothing
#   TOUCH      an empty file made before the run (after FRESH_DIR is removed), to stand
#              where the command will want a directory or a file of its own
#   COPY_FROM  a file copied to COPY_TO before the run (after FRESH_DIR is removed)
#   GOT        a file that must hold the same bytes as EXPECTED after the run
#   ABSENT     a path where nothing may be after the run (not even a dangling link)

set(command)
set(in_command FALSE)
foreach(i RANGE 1 ${CMAKE_ARGC})
  if(i EQUAL CMAKE_ARGC)
    break()
  endif()
  if(in_command)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(in_command TRUE)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "check_run: no command after --")
endif()
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()

if(DEFINED FRESH_DIR)
  file(REMOVE_RECURSE "${FRESH_DIR}")
endif()
if(DEFINED TOUCH)
  file(WRITE "${TOUCH}" "")
endif()
if(DEFINED COPY_FROM)
  file(REMOVE "${COPY_TO}")
  configure_file("${COPY_FROM}" "${COPY_TO}" COPYONLY)
endif()

# No terminal on standard input, so that the command never stops to ask.
set(no_input)
if(EXISTS /dev/null)
  set(no_input INPUT_FILE /dev/null)
endif()
execute_process(COMMAND ${command} ${no_input}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
message("${output}")

set(failures)
if(NOT status STREQUAL STATUS)
  list(APPEND failures "exit status ${status}, expected ${STATUS}")
endif()
foreach(index RANGE 1 1000)
  if(NOT DEFINED OUTPUT_${index})
    break()
  endif()
  if(NOT output MATCHES "${OUTPUT_${index}}")
    list(APPEND failures "no match in the output for: ${OUTPUT_${index}}")
  endif()
endforeach()
if(DEFINED GOT)
  if(NOT EXISTS "${GOT}")
    list(APPEND failures "${GOT} is missing")
  else()
    file(SHA256 "${GOT}" got_hash)
    file(SHA256 "${EXPECTED}" expected_hash)
    if(NOT got_hash STREQUAL expected_hash)
      list(APPEND failures "${GOT} differs from ${EXPECTED}")
    endif()
  endif()
endif()

if(DEFINED ABSENT AND (EXISTS "${ABSENT}" OR IS_SYMLINK "${ABSENT}"))
  list(APPEND failures "${ABSENT} exists")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "check_run: ${command}\n  ${text}")
endif()
