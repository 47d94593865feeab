# GoogleTest: the Debian package on native builds; built from the Debian
# sources in /usr/src/googletest with the project's own compiler when cross
# compiling, so that it links statically into the Windows test programs.
# Both give the targets GTest::gtest, GTest::gtest_main, GTest::gmock and
# GTest::gmock_main.
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
else()
  find_package(GTest REQUIRED)
endif()
