# libcrypto, which checks the signature of firmware packages: the target
# tolv_libcrypto. The target build links every program statically, so it
# takes the static library with what that one needs itself (pkg-config's
# --static flags); the linker's notes on dlopen and getaddrinfo in a static
# program are harmless, as nothing here loads modules or resolves names.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBCRYPTO REQUIRED libcrypto)
add_library(tolv_libcrypto INTERFACE)
target_include_directories(tolv_libcrypto INTERFACE ${LIBCRYPTO_INCLUDE_DIRS})
if(CMAKE_CROSSCOMPILING)
  target_link_libraries(tolv_libcrypto INTERFACE ${LIBCRYPTO_STATIC_LDFLAGS})
else()
  target_link_libraries(tolv_libcrypto INTERFACE ${LIBCRYPTO_LINK_LIBRARIES})
endif()
