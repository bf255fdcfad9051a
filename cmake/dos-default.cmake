# SETUP.EXE is compiled by the machine's own g++ with -m16, which only a
# compiler for x86 has: the DOS program is built by default on x86 machines
# alone (elsewhere -DTOVREN_DOS=ON is the packager's own choice).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^([xX]86_64|[aA][mM][dD]64|i[3-6]86|x86)$")
  set(TOVREN_DOS_DEFAULT ON)
else()
  set(TOVREN_DOS_DEFAULT OFF)
endif()
