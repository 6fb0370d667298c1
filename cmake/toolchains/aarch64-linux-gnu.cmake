# Cross build for aarch64-linux-gnu (make test-arm64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VANTREL_TRIPLET aarch64-linux-gnu)
set(VANTREL_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
