# Helpers of the layer table (cmake/layers.cmake) and of the test programs.
#
# Every library of the firmware is one row of the layer table: its name, its
# folder, the files it takes when the folder holds two libraries, and the
# libraries it uses. A row may use only rows above it, so the table is the
# layer graph: a call that runs upward is a configure error here, or a link
# error (the lower library does not link the upper one), and the lints of
# tests/lint check the includes and the symbols against the same rows.

find_package(Threads REQUIRED)

set_property(GLOBAL PROPERTY TOLV_LAYERS "")

# tolv_layer(<library> <folder> [FILES <pattern>...] [USES <library>...]
#            [LIBS <outside library>...] [REPLACES <symbol>...])
# FILES: glob patterns inside the folder (sources, headers and .def files
# alike) for a library that takes part of a folder; such rows come before the
# folder's row without FILES, which takes the rest. A folder with a
# CMakeLists.txt of its own is added after its library exists, so that file
# can add generated sources or outside libraries to it. REPLACES: functions
# of a used library that this one defines in their place for the program it
# serves (the loader's replacements of firmware modules); the duplicate
# check lets them pass only while the object that holds the original
# defines nothing else this library's closure needs, so it is never linked.
function(tolv_layer name dir)
  cmake_parse_arguments(ARG "" "" "FILES;USES;LIBS;REPLACES" ${ARGN})
  get_property(rows GLOBAL PROPERTY TOLV_LAYERS)
  foreach(dep IN LISTS ARG_USES)
    if(NOT dep IN_LIST rows)
      get_property(depdir GLOBAL PROPERTY TOLV_LAYER_FOLDER_${dep})
      if(NOT depdir)
        set(depdir "no row")
      endif()
      message(FATAL_ERROR "layer table: ${name} (${dir}) uses ${dep} (${depdir}), which is not a row above it")
    endif()
  endforeach()

  set(path ${PROJECT_SOURCE_DIR}/${dir})
  get_property(claimed GLOBAL PROPERTY TOLV_LAYER_CLAIMED_${dir})
  get_property(whole GLOBAL PROPERTY TOLV_LAYER_WHOLE_${dir})
  if(whole)
    message(FATAL_ERROR "layer table: ${name} (${dir}) comes after ${whole}, which took the rest of the folder")
  endif()
  set(files "")
  if(ARG_FILES)
    foreach(pattern IN LISTS ARG_FILES)
      file(GLOB found CONFIGURE_DEPENDS ${path}/${pattern})
      list(APPEND files ${found})
    endforeach()
    set_property(GLOBAL APPEND PROPERTY TOLV_LAYER_CLAIMED_${dir} ${files})
  else()
    file(GLOB files CONFIGURE_DEPENDS ${path}/*.cpp ${path}/*.c ${path}/*.h ${path}/*.def)
    if(claimed)
      list(REMOVE_ITEM files ${claimed})
    endif()
    set_property(GLOBAL PROPERTY TOLV_LAYER_WHOLE_${dir} ${name})
  endif()
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT sources)
    message(FATAL_ERROR "layer table: ${name} (${dir}) has no sources")
  endif()

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_USES} ${ARG_LIBS} Threads::Threads)

  set(relative "")
  foreach(f IN LISTS files)
    file(RELATIVE_PATH r ${PROJECT_SOURCE_DIR} ${f})
    list(APPEND relative ${r})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY TOLV_LAYERS ${name})
  set_property(GLOBAL PROPERTY TOLV_LAYER_FOLDER_${name} ${dir})
  set_property(GLOBAL PROPERTY TOLV_LAYER_USES_${name} "${ARG_USES}")
  set_property(GLOBAL PROPERTY TOLV_LAYER_FILES_${name} "${relative}")
  set_property(GLOBAL PROPERTY TOLV_LAYER_REPLACES_${name} "${ARG_REPLACES}")

  if(NOT ARG_FILES AND EXISTS ${path}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# Writes the table as the lints read it: one line per row, tab-separated:
# library, folder, archive, the libraries it uses, its files, the symbols it
# replaces (lists with ",").
function(tolv_write_layer_table out)
  get_property(rows GLOBAL PROPERTY TOLV_LAYERS)
  set(text "")
  foreach(name IN LISTS rows)
    get_property(dir GLOBAL PROPERTY TOLV_LAYER_FOLDER_${name})
    get_property(uses GLOBAL PROPERTY TOLV_LAYER_USES_${name})
    get_property(files GLOBAL PROPERTY TOLV_LAYER_FILES_${name})
    get_property(replaces GLOBAL PROPERTY TOLV_LAYER_REPLACES_${name})
    string(JOIN "," uses ${uses})
    string(JOIN "," files ${files})
    string(JOIN "," replaces ${replaces})
    string(APPEND text "${name}\t${dir}\t$<TARGET_FILE:${name}>\t${uses}\t${files}\t${replaces}\n")
  endforeach()
  file(GENERATE OUTPUT ${out} CONTENT "${text}")
endfunction()

# tolv_test_links(<tests subfolder> <library>...): what the folder's test
# program links, the top libraries of what it tests.
function(tolv_test_links dir)
  set_property(GLOBAL PROPERTY TOLV_TEST_LINKS_${dir} ${ARGN})
endfunction()

# tolv_test_program(name dir source...): a GoogleTest program of the given
# sources, linked as tolv_test_links says for dir.
function(tolv_test_program name dir)
  get_property(links GLOBAL PROPERTY TOLV_TEST_LINKS_${dir})
  if(NOT links)
    message(FATAL_ERROR "tests/${dir}: no tolv_test_links row in tests/CMakeLists.txt")
  endif()
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${links} GTest::gtest GTest::gtest_main)
  if(TARGET tolv_test_support)
    target_link_libraries(${name} PRIVATE tolv_test_support)
  endif()
  # In the target build the program is static (cmake/toolchain-armel.cmake)
  # and both test discovery and ctest run it through the emulator
  # (CMAKE_CROSSCOMPILING_EMULATOR). TOLV_UNDER_EMULATION lets a test leave
  # out a check of what the emulator fakes (parts of /proc/self).
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    target_compile_definitions(${name} PRIVATE TOLV_UNDER_EMULATION=1)
  endif()
endfunction()

# tolv_test_folder(dir): one GoogleTest program of all .cpp files in a
# tests/ subfolder.
function(tolv_test_folder dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${dir}")
  tolv_test_program(${name} ${dir} ${sources})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "TOLV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
