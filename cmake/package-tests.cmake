# The package tests (tests/package/, label "package"): the build flags, the
# vendor kit, and the Debian package built in a clean Debian chroot.  They
# make builds and chroots of their own and take minutes, so a packager can
# leave them out (ctest -LE package); scripts/run-tests runs them.
if(BUILD_TESTING)
  tovren_python_tests(PREFIX package FOLDER tests/package LABEL package TIMEOUT 3600
    ENVIRONMENT "TOVREN_SANITIZE=$<BOOL:${TOVREN_SANITIZE}>"
                "TOVREN_DOS=$<BOOL:${TOVREN_DOS}>")
endif()
