# SETUP.EXE for real-mode DOS, from the same core sources as the host
# program, compiled with the machine's own g++ in 16-bit mode and linked by
# ld through platform/dos/setup.ld, which writes the MZ header itself and
# fails the link when the image outgrows its 64 KiB segment.  Also the DOS
# test program DOSTEST.EXE, the DOSBox tests and the FreeDOS tests.

set(TOVREN_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
set(TOVREN_DOS_LINKER_SCRIPT ${CMAKE_SOURCE_DIR}/platform/dos/setup.ld)
find_program(TOVREN_DOS_CXX NAMES g++ REQUIRED)
find_program(TOVREN_DOS_LD NAMES ld REQUIRED)

set(TOVREN_DOS_FLAGS
  -m16 -march=i386 -Os -std=c++17 -ffreestanding -fno-pic -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -fno-use-cxa-atexit -fno-stack-protector -fcf-protection=none
  -fno-asynchronous-unwind-tables -fno-unwind-tables -mpreferred-stack-boundary=2
  --param=min-pagesize=0 -fno-delete-null-pointer-checks -fno-tree-loop-distribute-patterns
  -fno-common ${TOVREN_WARNING_FLAGS}
  -DTOVREN_DOS -I${CMAKE_SOURCE_DIR})

file(GLOB TOVREN_DOS_LAYER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/dos/*.cpp)
list(APPEND TOVREN_DOS_LAYER_SOURCES ${TOVREN_PLATFORM_COMMON_SOURCES})
file(GLOB TOVREN_DOS_HEADERS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/base/*.h
  ${CMAKE_SOURCE_DIR}/platform/*.h ${CMAKE_SOURCE_DIR}/platform/dos/*.h
  ${CMAKE_SOURCE_DIR}/platform/common/*.h
  ${CMAKE_SOURCE_DIR}/setup/*.h ${CMAKE_SOURCE_DIR}/catalogue/*.h
  ${CMAKE_SOURCE_DIR}/ui/*.h ${CMAKE_SOURCE_DIR}/install/*.h)

# One object per source under dos/obj, named after its path.
function(tovren_dos_object source result)
  file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
  string(REPLACE "/" "_" name ${relative})
  set(object ${TOVREN_DOS_DIR}/obj/${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVREN_DOS_DIR}/obj
    COMMAND ${TOVREN_DOS_CXX} ${TOVREN_DOS_FLAGS} -c ${source} -o ${object}
    DEPENDS ${source} ${TOVREN_DOS_HEADERS}
    COMMENT "DOS: compiling ${relative}"
    VERBATIM)
  set(${result} ${object} PARENT_SCOPE)
endfunction()

# The objects of both programs, built once by their own target, so that the
# two links never race to compile the same source.
set(TOVREN_DOS_COMMON_SOURCES ${TOVREN_CORE_SOURCES} ${TOVREN_DOS_LAYER_SOURCES})
file(GLOB TOVREN_DOS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/dos/*.cpp)
set(TOVREN_DOS_ALL_OBJECTS)
foreach(source ${TOVREN_DOS_COMMON_SOURCES} ${TOVREN_DOS_MAIN_SOURCE}
        ${TOVREN_DOS_TEST_SOURCES})
  tovren_dos_object(${source} object)
  list(APPEND TOVREN_DOS_ALL_OBJECTS ${object})
endforeach()
add_custom_target(dos-objects DEPENDS ${TOVREN_DOS_ALL_OBJECTS})

# A DOS program from `sources`: dos/<exe>, with its link map beside it.
function(tovren_dos_program target exe)
  set(objects)
  foreach(source ${ARGN})
    file(RELATIVE_PATH relative ${CMAKE_SOURCE_DIR} ${source})
    string(REPLACE "/" "_" name ${relative})
    list(APPEND objects ${TOVREN_DOS_DIR}/obj/${name}.o)
  endforeach()
  set(output ${TOVREN_DOS_DIR}/${exe})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${TOVREN_DOS_LD} -m elf_i386 --orphan-handling=warn --fatal-warnings
            -T ${TOVREN_DOS_LINKER_SCRIPT} -Map ${output}.map -o ${output} ${objects}
    COMMAND ${CMAKE_COMMAND} -DFILE=${output} -P ${CMAKE_SOURCE_DIR}/platform/dos/size.cmake
    DEPENDS ${objects} ${TOVREN_DOS_LINKER_SCRIPT} ${CMAKE_SOURCE_DIR}/platform/dos/size.cmake
    COMMENT "DOS: linking ${exe}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
  add_dependencies(${target} dos-objects)
endfunction()

tovren_dos_program(setup-exe SETUP.EXE
  ${TOVREN_DOS_COMMON_SOURCES} ${TOVREN_DOS_MAIN_SOURCE})
tovren_dos_program(dostest-exe DOSTEST.EXE ${TOVREN_DOS_COMMON_SOURCES} ${TOVREN_DOS_TEST_SOURCES})

# The DOSBox tests: each Python test module is one ctest test.
tovren_python_tests(PREFIX dos FOLDER tests/dos LABEL dos TIMEOUT 300)

# The FreeDOS tests: the same programs on a real DOS kernel, booted in qemu
# from the FreeDOS floppy beside the checkout (../shared/freedos/boot144.img)
# or $TOVREN_FREEDOS_IMAGE.  Without the image each reports itself skipped.
tovren_python_tests(PREFIX freedos FOLDER tests/freedos LABEL freedos TIMEOUT 300)
