# Cross build of the macOS launcher on Linux with Zig's C/C++ driver, which
# carries the macOS SDK headers and libSystem link stubs and links its own
# libc++ statically. The slice comes from CMAKE_SYSTEM_PROCESSOR (arm64 or
# x86_64, set by the presets); ZIG names the zig executable
# (tools/zig-toolchain.sh fetches one).
#
# CMake's compiler ABI check reports "failed": Zig's linker refuses its -Wl,-v.
# Nothing here needs what that check finds.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0 CACHE STRING "Minimum macOS version")
set(CMAKE_AR llvm-ar-14 CACHE FILEPATH "")
set(CMAKE_RANLIB llvm-ranlib-14 CACHE FILEPATH "")

# Zig compiles libc++ once per optimisation mode, which is most of a cold
# build: the compiler checks link in the build's own mode.
set(CMAKE_TRY_COMPILE_CONFIGURATION ${CMAKE_BUILD_TYPE})
# The shipped executable carries no debug symbols, and so none of the build
# machine's paths; they go into the .dSYM beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -s)

# Try-compile projects are handed the compilers and target found here.
get_property(inTryCompile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT inTryCompile)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm64")
    set(zigArch aarch64)
  elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(zigArch x86_64)
  else()
    message(FATAL_ERROR "CMAKE_SYSTEM_PROCESSOR must be arm64 or x86_64, not '${CMAKE_SYSTEM_PROCESSOR}'")
  endif()
  # Zig wants the full version in the target: "11.0", not "11". Given as the
  # compiler target, it also makes CMake identify the compiler without linking.
  set(zigTarget ${zigArch}-macos.${CMAKE_OSX_DEPLOYMENT_TARGET})
  if(NOT CMAKE_OSX_DEPLOYMENT_TARGET MATCHES "\\.")
    string(APPEND zigTarget ".0")
  endif()
  set(CMAKE_C_COMPILER_TARGET ${zigTarget})
  set(CMAKE_CXX_COMPILER_TARGET ${zigTarget})

  set(ZIG "$ENV{ZIG}" CACHE FILEPATH "The zig executable")
  if(NOT EXISTS "${ZIG}")
    message(FATAL_ERROR "No zig at '${ZIG}': set ZIG to the path tools/zig-toolchain.sh prints")
  endif()
  # Zig's global cache holds what it builds for itself, libc++ above all:
  # ZIG_GLOBAL_CACHE_DIR when given, so that builds on one machine can share
  # it, else this build tree. Its local cache is always in this tree.
  set(ZIG_GLOBAL_CACHE_DIR "$ENV{ZIG_GLOBAL_CACHE_DIR}" CACHE PATH "Zig's global cache")
  if(NOT ZIG_GLOBAL_CACHE_DIR)
    set(ZIG_GLOBAL_CACHE_DIR ${CMAKE_BINARY_DIR}/zig-cache CACHE PATH "Zig's global cache" FORCE)
  endif()
  # Objects are compiled with DWARF, which the linker's -s keeps out of the
  # executable: tools/build-macos.sh links them once more without -s for the
  # .dSYM. And with frame records (Zig's release default leaves them out):
  # the C library's backtrace() walks nothing else, so without them the
  # sweep's stack notice holds a frame or two, and Apple's arm64 ABI asks
  # that x29 always point at one. Given to compiles alone, so that links (and
  # Zig's libc++ build, keyed on the link's options) stay as they were.
  # The drivers name no path of this build tree (the local cache is found
  # beside the driver), so that they read the same in every clone: the
  # compiler cache keys on their content.
  foreach(driver cc c++)
    file(WRITE ${CMAKE_BINARY_DIR}/zig/${driver}
         "#!/bin/sh\n"
         "case \" $* \" in *' -c '*) set -- -g -fno-omit-frame-pointer \"$@\" ;; esac\n"
         "ZIG_GLOBAL_CACHE_DIR='${ZIG_GLOBAL_CACHE_DIR}' \\\n"
         "  ZIG_LOCAL_CACHE_DIR=\"\${0%/*}/../zig-cache\" \\\n"
         "  exec '${ZIG}' ${driver} \"$@\"\n")
    file(CHMOD ${CMAKE_BINARY_DIR}/zig/${driver} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  # Compiles go through ccache as the native presets' do (CCACHE_DISABLE=1
  # turns it off). ccache cannot tell what a shell script is: it is told that
  # the driver is clang, and keys on the driver's text, which holds the zig
  # executable's path and so its version, rather than on its file time,
  # which every configure renews.
  get_filename_component(sourceDir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  foreach(language C CXX)
    set(CMAKE_${language}_COMPILER_LAUNCHER env CCACHE_COMPILERCHECK=content CCACHE_COMPILERTYPE=clang
        ${sourceDir}/tools/compiler-cache.sh ${sourceDir})
  endforeach()
  set(CMAKE_C_COMPILER ${CMAKE_BINARY_DIR}/zig/cc)
  set(CMAKE_CXX_COMPILER ${CMAKE_BINARY_DIR}/zig/c++)
endif()
