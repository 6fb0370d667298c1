# Cross build for arm-linux-gnueabihf (make test-armhf).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VANTREL_TRIPLET arm-linux-gnueabihf)
set(VANTREL_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
