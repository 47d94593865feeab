# Installing and packaging. Included before the binaries are defined, so
# that their folders have the resource compiler (Windows version resources);
# the rules themselves (cmake/install_rules.cmake) run at the end of the top
# folder, once every target exists.
#
# Where things go under the prefix:
#   Linux    lib/qxtif/   the module, the kernel, the fax library and the
#                         siblings, each as NAME.so.1.0.0 with the links
#                         NAME.so.1 (its soname) and NAME.so (the name the
#                         module loads its siblings by and hosts load it by)
#            bin/tiffhost finds the kernel through its run path and the
#                         module in ../lib/qxtif
#   Windows  bin/         the DLLs and tiffhost.exe side by side;
#            lib/         the import libraries of the module and the kernel
#   both     lib/cmake/QxTif/ the CMake config package, lib/pkgconfig/qxtif.pc
include(GNUInstallDirs)
if(WIN32)
  enable_language(RC)
  set(QXTIF_LIBRARY_DIR ${CMAKE_INSTALL_BINDIR})
else()
  set(QXTIF_LIBRARY_DIR ${CMAKE_INSTALL_LIBDIR}/qxtif)
endif()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}
  CALL include ${PROJECT_SOURCE_DIR}/cmake/install_rules.cmake)
