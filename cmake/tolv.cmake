# Helpers that keep the per-folder build files to one line or none.
#
# Every folder library is named after its path with "/" replaced by "_"
# (hw/spi -> tolv_hw_spi). Libraries do not list each other: calls between
# folders (including the few link-time seams that point upward, see
# docs/ARCHITECTURE.md) are resolved by linking the whole set as one group,
# through the interface target tolv_firmware.

set_property(GLOBAL PROPERTY TOLV_LIBS "")
set_property(GLOBAL PROPERTY TOLV_EXTERNAL_LIBS "")

find_package(Threads REQUIRED)

function(tolv_lib_name out dir)
  string(REPLACE "/" "_" name "${dir}")
  set(${out} "tolv_${name}" PARENT_SCOPE)
endfunction()

# tolv_library([EXCLUDE file...] [LIBS extlib...])
# Builds the library of the current folder from its .cpp and .c files, less
# the excluded ones (a program's main, say).
function(tolv_library)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LIBS" ${ARGN})
  file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  tolv_lib_name(name ${dir})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC Threads::Threads ${ARG_LIBS})
  set_property(GLOBAL APPEND PROPERTY TOLV_LIBS ${name})
  if(ARG_LIBS)
    set_property(GLOBAL APPEND PROPERTY TOLV_EXTERNAL_LIBS ${ARG_LIBS})
  endif()
endfunction()

function(tolv_add_folder dir)
  set(path ${PROJECT_SOURCE_DIR}/${dir})
  if(EXISTS ${path}/CMakeLists.txt)
    add_subdirectory(${dir})
  elseif(IS_DIRECTORY ${path})
    file(GLOB sources CONFIGURE_DEPENDS ${path}/*.cpp ${path}/*.c)
    if(sources)
      tolv_lib_name(name ${dir})
      add_library(${name} STATIC ${sources})
      target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
      target_link_libraries(${name} PUBLIC Threads::Threads)
      set_property(GLOBAL APPEND PROPERTY TOLV_LIBS ${name})
    endif()
  endif()
endfunction()

# tolv_firmware: everything the firmware and the unit tests link, as one
# group so that the order of the folder libraries does not matter.
function(tolv_finish_firmware)
  get_property(libs GLOBAL PROPERTY TOLV_LIBS)
  get_property(ext GLOBAL PROPERTY TOLV_EXTERNAL_LIBS)
  add_library(tolv_firmware INTERFACE)
  target_include_directories(tolv_firmware INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  if(libs)
    string(JOIN "," group ${libs})
    target_link_libraries(tolv_firmware INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
  endif()
  target_link_libraries(tolv_firmware INTERFACE ${ext} Threads::Threads)
endfunction()

# tolv_test_folder(dir): one GoogleTest program of all .cpp files in a
# tests/ subfolder, linked against the whole firmware set.
function(tolv_test_folder dir)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "test_${dir}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE tolv_firmware GTest::gtest GTest::gtest_main)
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
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "TOLV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
