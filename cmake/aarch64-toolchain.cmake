# Cross build for the AArch64 board with Debian's cross compiler and the :arm64 libraries
# installed beside the native ones (scripts/install-deps --board):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LABELD_BOARD_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${LABELD_BOARD_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LABELD_BOARD_TRIPLET}-g++)
# Multiarch keeps the board's libraries in /usr/lib/aarch64-linux-gnu; naming the architecture
# makes every find_* look there and never at the build machine's own libraries.
set(CMAKE_LIBRARY_ARCHITECTURE ${LABELD_BOARD_TRIPLET})

# pkg-config would otherwise answer with the build machine's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${LABELD_BOARD_TRIPLET}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Tests (and gtest's discovery, which lists them at test time) run under user-mode qemu,
# named explicitly so that no binfmt_misc registration is needed. The loader must be the one
# of the multiarch libc6:arm64 that the libraries come with: the cross compiler's own copy in
# /usr/aarch64-linux-gnu is a different build, and paired with the multiarch libc it hangs
# the first thread start. So the prefix is the machine's root, not the cross sysroot.
find_program(LABELD_BOARD_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(LABELD_BOARD_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LABELD_BOARD_QEMU} -L /)
endif()
