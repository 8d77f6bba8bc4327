# The outside libraries the firmware links, each found through pkg-config
# as an interface target that a layer row names in LIBS:
#   tolv_libcrypto  libcrypto, which checks the signature of firmware packages;
#   tolv_libmxml    Mini-XML, which builds and saves the capability file.
# The target build links every program statically, so it takes the static
# library with what that one needs itself (pkg-config's --static flags);
# the linker's notes on dlopen and getaddrinfo in a static program are
# harmless, as nothing here loads modules or resolves names.
find_package(PkgConfig REQUIRED)

function(tolv_outside_library target module)
  string(TOUPPER ${target} prefix)
  pkg_check_modules(${prefix} REQUIRED ${module})
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${${prefix}_INCLUDE_DIRS})
  if(CMAKE_CROSSCOMPILING)
    target_link_libraries(${target} INTERFACE ${${prefix}_STATIC_LDFLAGS})
  else()
    target_link_libraries(${target} INTERFACE ${${prefix}_LINK_LIBRARIES})
  endif()
endfunction()

tolv_outside_library(tolv_libcrypto libcrypto)
tolv_outside_library(tolv_libmxml mxml)
