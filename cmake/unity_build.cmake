# compile_in_batches(TARGET): compiles the source files of TARGET in batches
# of up to ten, each batch one translation unit that includes its files
# (CMake's unity build), in place of one compile per file; where
# LAUNCHER_UNITY_BUILD is off, one compile a file.
#
# The test programs are always compiled so. A test file spends most of its
# compile on what every test file shares: GoogleTest's header, the standard
# headers, and the templates both instantiate. A batch compiles that once for
# up to ten files. Smaller batches would rebuild less after an edit, and cost
# more in every cold build.
#
# Debug builds (the sanitizer and fuzzer presets) compile the launcher's and
# mivo-log's own files in batches too. At -O0 the compiler inlines nothing
# from one function into another, so each function's code is what it is when
# its file is compiled alone. Optimised builds compile those files one by
# one: the launcher they make is the one that is tested end to end, measured
# and shipped, and a batch would let the optimiser inline across files.
#
# Names of one file only: before each file of a batch, CMake defines the
# macro FILE_LOCAL to a name of that file's own (a hash of its path in the
# project, the same in every clone); compiled alone, a file sees it defined
# empty. So `namespace FILE_LOCAL {` is a namespace of the file's own in a
# batch and an unnamed namespace alone: two files of a batch may both define
# a `struct Case`, and neither sees the other's helpers. CMake renames
# nothing by itself: the names of every plain `namespace {` of a batch's
# files share one scope, as do names at file scope; the test files use
# FILE_LOCAL, and the libraries' files (batched in Debug builds only) must
# not define a name twice at file scope, in an unnamed namespace or not.
#
# A batch names its files by their absolute paths, so compile_commands.json
# lists the batches, not the files: the "edit" preset compiles one file at a
# time, with each file's own compile command. A file with source properties
# of its own (COMPILE_DEFINITIONS and the like, which a batch would not pass
# on) is compiled alone; editing a file rebuilds its batch.
function(compile_in_batches target)
  target_compile_definitions(${target} PRIVATE FILE_LOCAL=)
  if(LAUNCHER_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE 10
                                               UNITY_BUILD_UNIQUE_ID FILE_LOCAL)
    # __FILE__ (in GoogleTest's failure messages) as the path in the
    # project, not the batch's absolute path of this clone: another clone's
    # compile is then the same, and hits the compiler cache.
    target_compile_options(${target} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  endif()
endfunction()

# compile_test_programs(TARGET...): a test program's compile, in batches, its
# own code at -O0 where LAUNCHER_OPTIMIZE_TEST_CODE is off.
function(compile_test_programs)
  foreach(target IN LISTS ARGN)
    compile_in_batches(${target})
    if(NOT LAUNCHER_OPTIMIZE_TEST_CODE)
      target_compile_options(${target} PRIVATE -O0)
    endif()
  endforeach()
endfunction()
