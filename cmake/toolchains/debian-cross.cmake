# A cross build with Debian's cross compilers against the target's multiarch -dev packages
# (scripts/install-deps ARCH), its programs run by qemu-user. Included by the toolchain file of
# each triplet, which sets VANTREL_TRIPLET and VANTREL_QEMU first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VANTREL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VANTREL_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VANTREL_TRIPLET})

# The host's pkg-config would hand out the host's jsoncpp and fuse3; the triplet's reads only
# the target's .pc files.
set(PKG_CONFIG_EXECUTABLE ${VANTREL_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config of the target")

# Everything built here that runs (tests, tools, the test discovery) runs under qemu-user, so
# that nothing depends on binfmt_misc. The target's loader and libc are the multiarch ones
# (libc6:ARCH), at the paths the programs name, so qemu needs no -L prefix; with one (bookworm's
# qemu 7.2), the tests that serve a FUSE device from their own process hang.
set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTREL_QEMU})

# Libraries, headers and packages of the target only: the cross toolchain's root and the
# multiarch folders of / (found through CMAKE_LIBRARY_ARCHITECTURE); programs are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
