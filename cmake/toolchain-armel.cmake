# The target's ABI and instruction set: 32-bit ARM (ARMv5TE, soft float, the
# ARM926 core of the instrument's module), Linux EABI, built with Debian's
# cross compiler. Libraries are Debian's :armel packages (multiarch),
# unpacked by tools/deps --target. The test programs are linked statically
# and run under qemu-arm (user-mode emulation), so ctest drives them as it
# does on the host. The platform stand-ins stay: this is the target's ABI,
# not the target system.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(TOLV_TARGET_TRIPLET arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${TOLV_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TOLV_TARGET_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TOLV_TARGET_TRIPLET})

# ARMv5TE has no 64-bit exclusive load/store: 64-bit atomics (the fake
# clock's, say) are calls into libatomic, which takes a lock. The smaller
# ones are lock-free through the kernel's compare-and-swap helper.
set(CMAKE_C_STANDARD_LIBRARIES_INIT "-latomic")
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-latomic")

# Libraries and headers of the target only: the cross compiler's own C
# library, and the :armel -dev packages that tools/deps --target unpacks
# into TOLV_ARMEL_SYSROOT. Programs (the emulator, code generators) are the
# host's.
if(DEFINED ENV{TOLV_ARMEL_SYSROOT})
  set(TOLV_ARMEL_SYSROOT $ENV{TOLV_ARMEL_SYSROOT})
else()
  set(TOLV_ARMEL_SYSROOT /opt/tolv-armel)
endif()
if(NOT EXISTS ${TOLV_ARMEL_SYSROOT}/usr/lib/${TOLV_TARGET_TRIPLET})
  message(FATAL_ERROR "no armel libraries in ${TOLV_ARMEL_SYSROOT}: run tools/deps --target")
endif()
set(CMAKE_FIND_ROOT_PATH ${TOLV_ARMEL_SYSROOT} /usr/${TOLV_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (the host's) must see only the target's .pc files, and read
# their /usr as the folder above.
set(ENV{PKG_CONFIG_LIBDIR}
    "${TOLV_ARMEL_SYSROOT}/usr/lib/${TOLV_TARGET_TRIPLET}/pkgconfig:${TOLV_ARMEL_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${TOLV_ARMEL_SYSROOT})
# A library named plainly (tolv_library(LIBS fftw3)) is found there too; its
# headers come after the compiler's own.
set(TOLV_ARMEL_SYSROOT_FLAGS
    "-idirafter ${TOLV_ARMEL_SYSROOT}/usr/include/${TOLV_TARGET_TRIPLET} -idirafter ${TOLV_ARMEL_SYSROOT}/usr/include")

set(CMAKE_C_FLAGS_INIT "-march=armv5te -mtune=arm926ej-s -mfloat-abi=soft ${TOLV_ARMEL_SYSROOT_FLAGS}")
# -Wno-psabi: GCC notes that the ABI of 8-byte-aligned records passed by
# value changed in GCC 7.1; one compiler builds everything here.
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mtune=arm926ej-s -mfloat-abi=soft -Wno-psabi ${TOLV_ARMEL_SYSROOT_FLAGS}")

# Every target program is linked statically: the emulator then needs none
# of the target's shared libraries, and no program depends on where they
# would lie.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -L${TOLV_ARMEL_SYSROOT}/usr/lib/${TOLV_TARGET_TRIPLET}")

# The emulator runs every target program the build or ctest starts (test
# discovery included), with the target's own core so that an instruction
# the ARM926 lacks fails here too.
find_program(TOLV_QEMU_ARM qemu-arm)
if(NOT TOLV_QEMU_ARM)
  message(FATAL_ERROR "qemu-arm not found: run tools/deps --target")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TOLV_QEMU_ARM} -cpu arm926)
