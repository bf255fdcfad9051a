# The program's sources, for every build that compiles them (the normal
# build, the fuzz build, and the DOS build through TOVREN_CORE_SOURCES,
# TOVREN_PLATFORM_COMMON_SOURCES and TOVREN_DOS_MAIN_SOURCE).  The base
# (base/) is headers only.
# TOVREN_ROOT is the source tree's top.
file(GLOB TOVREN_CORE_SOURCES CONFIGURE_DEPENDS
  ${TOVREN_ROOT}/setup/*.cpp
  ${TOVREN_ROOT}/catalogue/*.cpp
  ${TOVREN_ROOT}/ui/*.cpp
  ${TOVREN_ROOT}/install/*.cpp)
# What every platform layer shares.
file(GLOB TOVREN_PLATFORM_COMMON_SOURCES CONFIGURE_DEPENDS ${TOVREN_ROOT}/platform/common/*.cpp)
# The host layer: its run-time (platform/host/) and its two subsystems, the
# DOS file-system emulation (files/) and the terminal (terminal/).
file(GLOB TOVREN_HOST_SOURCES CONFIGURE_DEPENDS
  ${TOVREN_ROOT}/platform/host/*.cpp
  ${TOVREN_ROOT}/platform/host/files/*.cpp
  ${TOVREN_ROOT}/platform/host/terminal/*.cpp)
list(APPEND TOVREN_HOST_SOURCES ${TOVREN_PLATFORM_COMMON_SOURCES})
# The Linux program's command line and its --list/--install front end (its
# main() lies beside them in programs/linux/main.cpp); the DOS program's
# entry.
set(TOVREN_LINUX_FRONT_SOURCES
  ${TOVREN_ROOT}/programs/linux/commands.cpp
  ${TOVREN_ROOT}/programs/linux/invocation.cpp
  ${TOVREN_ROOT}/programs/linux/program_path.cpp)
set(TOVREN_LINUX_MAIN_SOURCE ${TOVREN_ROOT}/programs/linux/main.cpp)
set(TOVREN_DOS_MAIN_SOURCE ${TOVREN_ROOT}/programs/dos/main.cpp)
# Test support over the host layer (the counting and fault-injecting
# wrappers of its system-call table, the reset between tests), for the unit
# tests and the fuzz harnesses; never part of the program.
file(GLOB TOVREN_HOST_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${TOVREN_ROOT}/tests/support/*.cpp)
