# libtirpc, the RPC library of the VXI-11 server: the target tolv_tirpc.
# Found through pkg-config. The host links the shared library; the target
# build links libtirpc.a with its static flags, and since Debian's
# libtirpc.a calls the GSS-API, which has no static library, the stand-ins
# of those calls (remote/vxi11/target/gss_standins.c, each one failing)
# follow it on the link line. The server offers no RPCSEC_GSS, so only a
# client's RPCSEC_GSS credential reaches them, and that call is denied.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TIRPC REQUIRED libtirpc)
add_library(tolv_tirpc INTERFACE)
target_include_directories(tolv_tirpc INTERFACE ${TIRPC_INCLUDE_DIRS})
if(CMAKE_CROSSCOMPILING)
  add_library(tolv_gss_standins STATIC ${PROJECT_SOURCE_DIR}/remote/vxi11/target/gss_standins.c)
  target_link_libraries(tolv_tirpc INTERFACE ${TIRPC_STATIC_LDFLAGS} tolv_gss_standins)
else()
  target_link_libraries(tolv_tirpc INTERFACE ${TIRPC_LINK_LIBRARIES})
endif()

# rpcgen, which turns the protocol file into C (remote/vxi11/CMakeLists.txt).
find_program(TOLV_RPCGEN rpcgen REQUIRED)
