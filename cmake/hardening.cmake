# Hardening and reproducible paths for the Linux program and everything
# else built with CMake's own compiler rules (the unit tests, the kit's
# static program).  The DOS build compiles with its own command line
# (platform/dos/dos.cmake) and never sees any of this, nor the packager's
# flags: a stack protector, fortified calls or endbr32 cannot run in real
# mode or on a 386.
#
# The packager's flags come first.  CMake takes CXXFLAGS and LDFLAGS from
# the environment on the first configure (CMAKE_CXX_FLAGS and
# CMAKE_EXE_LINKER_FLAGS); CPPFLAGS it ignores, so it is taken here, unless
# the packager's tool has already added it to CXXFLAGS (debhelper does).
# Then each protection Debian's hardening-check looks for is added only where
# those flags do not already decide it, so a packager's own choice (another
# FORTIFY level, no stack protector) is kept as it is, without redefinition
# warnings.
option(TOVREN_HARDEN "Add the hardening flags the packager's flags do not set" ON)
set(TOVREN_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING
    "Preprocessor flags for the Linux program (from CPPFLAGS at the first configure)")

string(STRIP "${TOVREN_CPPFLAGS}" tovren_cppflags)
if(tovren_cppflags)
  string(FIND " ${CMAKE_CXX_FLAGS} " " ${tovren_cppflags} " tovren_cppflags_seen)
  if(tovren_cppflags_seen EQUAL -1)
    separate_arguments(tovren_cppflags_list UNIX_COMMAND "${tovren_cppflags}")
    add_compile_options(${tovren_cppflags_list})
  endif()
endif()

# Source paths in the objects (debug information, __FILE__) relative to
# the source folder, and the build folder's own paths left out, so that the
# same sources give the same binary (and build-id) in any build folder.  The
# build folder is mapped last, so that it wins when it lies inside the
# source folder.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)

if(TOVREN_HARDEN AND NOT TOVREN_SANITIZE)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" tovren_config)
  set(tovren_compile_flags
      " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${tovren_config}} ${tovren_cppflags} ")
  set(tovren_link_flags " ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${tovren_config}} ")

  if(NOT tovren_compile_flags MATCHES " -f(no-)?stack-protector")
    add_compile_options(-fstack-protector-strong)
  endif()
  # glibc's fortified calls need optimisation; without it (a Debug build)
  # the definition would only draw a warning.
  if(NOT tovren_compile_flags MATCHES " -[DU] ?_FORTIFY_SOURCE")
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
  endif()
  if(NOT tovren_compile_flags MATCHES " -f(no-)?(pie|PIE|pic|PIC)( |=)"
     AND NOT tovren_link_flags MATCHES " -(no-)?pie ")
    # Every object goes into an executable (the libraries here are only
    # the programs' own parts), so -fPIE, not -fPIC.
    add_compile_options(-fPIE)
    add_link_options(-pie)
  endif()
  # -z norelro and -z lazy are a packager's no.
  if(NOT tovren_link_flags MATCHES "-z[ ,]*(no)?relro( |,)")
    add_link_options(LINKER:-z,relro)
  endif()
  if(NOT tovren_link_flags MATCHES "-z[ ,]*(now|lazy)( |,)")
    add_link_options(LINKER:-z,now)
  endif()
endif()
