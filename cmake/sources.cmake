# The program's sources, for every build that compiles them (the normal
# build, the fuzz build, and the DOS build through TOVREN_CORE_SOURCES and
# TOVREN_PLATFORM_COMMON_SOURCES).
# TOVREN_ROOT is the source tree's top.
file(GLOB TOVREN_CORE_SOURCES CONFIGURE_DEPENDS
  ${TOVREN_ROOT}/setup/*.cpp
  ${TOVREN_ROOT}/catalogue/*.cpp
  ${TOVREN_ROOT}/ui/*.cpp
  ${TOVREN_ROOT}/install/*.cpp)
# What every platform layer shares.
file(GLOB TOVREN_PLATFORM_COMMON_SOURCES CONFIGURE_DEPENDS ${TOVREN_ROOT}/platform/common/*.cpp)
file(GLOB TOVREN_HOST_SOURCES CONFIGURE_DEPENDS ${TOVREN_ROOT}/platform/host/*.cpp)
list(REMOVE_ITEM TOVREN_HOST_SOURCES ${TOVREN_ROOT}/platform/host/main.cpp)
list(APPEND TOVREN_HOST_SOURCES ${TOVREN_PLATFORM_COMMON_SOURCES})
