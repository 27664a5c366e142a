# One set of warnings for every target of the project, treated as errors.
function(gzfmt_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wcast-qual -Wnon-virtual-dtor -Woverloaded-virtual -Werror)
endfunction()
