# Cross build for i686-linux-gnu (make test-i386).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VANTREL_TRIPLET i686-linux-gnu)
set(VANTREL_QEMU qemu-i386-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
