# host32 flavour: the engine and its unit tests as 32-bit Linux programs (-m32), run under
# qemu-i386 (this kernel runs no 32-bit programs itself). GoogleTest is built from source.
# 64-bit file offsets and inode numbers, as every 32-bit Linux program needs today.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
set(ZOP_HOST32 ON CACHE BOOL "32-bit host build run under qemu-i386" FORCE)
