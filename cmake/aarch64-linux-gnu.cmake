# Cross build for linux/arm64 with Debian's aarch64-linux-gnu toolchain.
# Libraries come from build/static-deps/aarch64: `sysroot` holds Debian's
# arm64 development packages (unpacked, never installed), `prefix` what
# tools/static-deps.sh built from source. Programs that the build runs
# (k8s-gen, configure checks) run under qemu-aarch64-static.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

get_filename_component(_deps "${CMAKE_CURRENT_LIST_DIR}/../build/static-deps/aarch64" ABSOLUTE)
set(_sysroot "${_deps}/sysroot")
set(CMAKE_FIND_ROOT_PATH "${_deps}/prefix" "${_sysroot}" /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# Debian keeps the arch-dependent headers (openssl/configuration.h) apart.
set(CMAKE_C_FLAGS_INIT "-isystem ${_sysroot}/usr/include/aarch64-linux-gnu -isystem ${_sysroot}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
# pkg-config reads the arm64 packages' .pc files, with paths into the sysroot.
set(ENV{PKG_CONFIG_LIBDIR} "${_sysroot}/usr/lib/aarch64-linux-gnu/pkgconfig:${_sysroot}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${_sysroot}")
set(ENV{PKG_CONFIG_PATH} "")
