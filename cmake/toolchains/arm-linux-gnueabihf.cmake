# Cross build for arm-linux-gnueabihf (make test-armhf).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VANTREL_TRIPLET arm-linux-gnueabihf)
set(VANTREL_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
# gcc notes on every std::vector instantiation that GCC 7.1 changed how such arguments are passed;
# nothing here links code built before it.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
