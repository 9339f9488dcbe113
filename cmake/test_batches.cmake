# compile_tests_in_batches(TARGET): compiles the test files of TARGET in
# batches of up to ten, each batch one translation unit that includes its
# files, in place of one compile per file.
#
# A test file spends most of its compile on what every test file shares:
# GoogleTest's header, the standard headers, and the templates both
# instantiate. A batch compiles that once for up to ten files: the test
# programs build in about a third of the processor time, which every build
# preset and every cold compiler cache pays. Smaller batches would rebuild
# less after an edit, and cost more in every cold build.
#
# The batch files live in the build folder and name their test files
# relative to the source folder, which reaches the compiler as an include
# folder; the compiler cache takes that folder relative to the project, so a
# batch file and its compile are the same in every clone, and a new clone
# hits the cache as it does with single files. __FILE__ in a test file (in
# GoogleTest's failure messages) is that relative path too, as it is when
# the file is compiled alone.
#
# The files of a batch share one namespace scope: two test files must not
# both define a name at file scope, in an unnamed namespace or not. The
# compiler says so when they do. A test file is still listed in its target
# (as a header), so that editors see it, and editing it rebuilds its batch.
# A file with definitions of its own (source file properties, which a batch
# would not pass on) is compiled alone.
function(compile_tests_in_batches target)
  set(maxBatchSize 10)
  get_target_property(sources ${target} SOURCES)
  set(testFiles "")
  foreach(source IN LISTS sources)
    get_source_file_property(ownDefinitions ${source} COMPILE_DEFINITIONS)
    if(source MATCHES "\\.cpp$" AND NOT ownDefinitions)
      list(APPEND testFiles ${source})
    endif()
  endforeach()
  list(LENGTH testFiles fileCount)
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
      list(GET testFiles ${first} source)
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
         CONTENT "// Made by CMake: one compile for these test files.\n${content}" @ONLY)
    list(APPEND batchFiles ${batchFile})
  endforeach()
  target_sources(${target} PRIVATE ${batchFiles})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
