# compile_in_batches(TARGET): compiles the source files of TARGET in batches
# of up to ten, each batch one translation unit that includes its files, in
# place of one compile per file.
#
# The test programs are always compiled so. A test file spends most of its
# compile on what every test file shares: GoogleTest's header, the standard
# headers, and the templates both instantiate. A batch compiles that once for
# up to ten files: the test programs build in about a third of the processor
# time, which every build preset and every cold compiler cache pays. Smaller
# batches would rebuild less after an edit, and cost more in every cold
# build.
#
# Debug builds (the sanitizer and fuzzer presets) compile the launcher's and
# mivo-log's own files in batches too. At -O0 the compiler inlines nothing
# from one function into another, so each function's code is what it is when
# its file is compiled alone. Optimised builds compile those files one by
# one: the launcher they make is the one that is tested end to end, measured
# and shipped, and a batch would let the optimiser inline across files.
#
# The batch files live in the build folder and name their files relative to
# the target's source folder, which reaches the compiler as an include
# folder; the compiler cache takes that folder relative to the project, so a
# batch file and its compile are the same in every clone, and a new clone
# hits the cache as it does with single files. __FILE__ in a batched file
# (in GoogleTest's failure messages) is that relative path too, as it is
# when the file is compiled alone.
#
# The files of a batch share one namespace scope: two files must not both
# define a name at file scope, in an unnamed namespace or not. The compiler
# says so when they do. A file that leans on an include of the file before
# it compiles in its batch but not alone: the optimised builds compile the
# libraries' files alone, and find that; in a test file it shows only when
# the batches change, as a compile error. A batched file is still listed in
# its target (as a header), so that editors see it, and editing it rebuilds
# its batch. A file with definitions of its own (source file properties,
# which a batch would not pass on) is compiled alone.
function(compile_in_batches target)
  set(maxBatchSize 10)
  get_target_property(sources ${target} SOURCES)
  set(batchedFiles "")
  foreach(source IN LISTS sources)
    get_source_file_property(ownDefinitions ${source} COMPILE_DEFINITIONS)
    if(source MATCHES "\\.cpp$" AND NOT ownDefinitions)
      list(APPEND batchedFiles ${source})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES batchedFiles)
  list(LENGTH batchedFiles fileCount)
  if(fileCount EQUAL 0)
    return()
  endif()
  # As few batches as the size allows, their sizes differing by one at most.
  math(EXPR batchCount "(${fileCount} + ${maxBatchSize} - 1) / ${maxBatchSize}")
  set(batchFiles "")
  set(first 0)
  foreach(batchIndex RANGE 1 ${batchCount})
    math(EXPR last "${fileCount} * ${batchIndex} / ${batchCount}")
    set(content "")
    while(first LESS last)
      list(GET batchedFiles ${first} source)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                 OUTPUT_VARIABLE sourcePath)
      cmake_path(RELATIVE_PATH sourcePath BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                 OUTPUT_VARIABLE relativePath)
      string(APPEND content "#include \"${relativePath}\"\n")
      set_source_files_properties(${source} PROPERTIES HEADER_FILE_ONLY ON)
      math(EXPR first "${first} + 1")
    endwhile()
    set(batchFile ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches/batch_${batchIndex}.cpp)
    file(CONFIGURE OUTPUT ${batchFile}
         CONTENT "// Made by CMake: one compile for these files.\n${content}" @ONLY)
    list(APPEND batchFiles ${batchFile})
  endforeach()
  target_sources(${target} PRIVATE ${batchFiles})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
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
