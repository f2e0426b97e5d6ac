# Cross build for 64-bit ARM (Debian's g++-aarch64-linux-gnu), whose tests
# run under qemu-user: `make test-arm64`. Only the engine, the control and
# the platform's kernel are built, with their tests, since the window's and
# the file's libraries are not installed for ARM here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
set(WHORLMAP_ENGINE_ONLY ON CACHE BOOL "" FORCE)
