# The install rules, the config package, the pkg-config file, CPack and the
# tests of the installed tree (run at the end of the top folder; see
# cmake/install.cmake for the layout).
include(CMakePackageConfigHelpers)

# What is shipped, with the words its version resource gives on Windows.
set(qxtif_shipped
  qxtif "TIFF filter module"
  qxkrn "Host kernel"
  qxfax "CCITT Group 3 and Group 4 codec library"
  qxjbg "JBIG sibling filter module"
  qxprv "Sibling filter module of the private compressions")
set(qxtif_libraries "")
set(qxtif_descriptions "")
while(qxtif_shipped)
  list(POP_FRONT qxtif_shipped target description)
  if(TARGET ${target})
    list(APPEND qxtif_libraries ${target})
    list(APPEND qxtif_descriptions "${description}")
  endif()
endwhile()

# A VERSIONINFO resource: the version, and the file's name and role.
function(qxtif_version_resource target file_name file_type description)
  set(QXTIF_FILE_NAME ${file_name})
  set(QXTIF_FILE_TYPE ${file_type})
  set(QXTIF_FILE_DESCRIPTION "${description}")
  set(resource ${CMAKE_BINARY_DIR}/packaging/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/version.rc.in ${resource} @ONLY)
  target_sources(${target} PRIVATE ${resource})
endfunction()

foreach(target description IN ZIP_LISTS qxtif_libraries qxtif_descriptions)
  if(WIN32)
    get_target_property(output_name ${target} OUTPUT_NAME)
    qxtif_version_resource(${target} ${output_name}.DLL VFT_DLL "${description}")
  else()
    # The module finds its siblings, and the siblings the kernel, beside
    # themselves.
    set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION}
                          SOVERSION ${PROJECT_VERSION_MAJOR} INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()
install(TARGETS ${qxtif_libraries}
        RUNTIME DESTINATION ${QXTIF_LIBRARY_DIR}
        LIBRARY DESTINATION ${QXTIF_LIBRARY_DIR})
if(WIN32)
  # Hosts link the module and the kernel; the others are loaded by them.
  install(FILES $<TARGET_LINKER_FILE:qxtif> $<TARGET_LINKER_FILE:qxkrn>
          DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

if(TARGET tiffhost)
  target_compile_definitions(tiffhost PRIVATE TIFFHOST_VERSION="${PROJECT_VERSION}")
  if(WIN32)
    qxtif_version_resource(tiffhost tiffhost.exe VFT_APP "Command-line host of the TIFF filter module")
    target_link_libraries(tiffhost PRIVATE version)  # reading the module's version resource
  else()
    file(RELATIVE_PATH module_dir /${CMAKE_INSTALL_BINDIR} /${QXTIF_LIBRARY_DIR})
    set_target_properties(tiffhost PROPERTIES INSTALL_RPATH "$ORIGIN/${module_dir}")
    target_compile_definitions(tiffhost PRIVATE TIFFHOST_INSTALLED_MODULE_DIR="${module_dir}")
  endif()
  install(TARGETS tiffhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The host SDK: the public headers, the same ones the module is built from.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/qxtif DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The config package: QxTif::module (the entry points) and QxTif::kernel
# (the host operations), found relative to the config file, so that the
# installed tree can move.
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/QxTif)
file(RELATIVE_PATH QXTIF_CONFIG_TO_PREFIX /${config_dir} /)
string(REGEX REPLACE "/$" "" QXTIF_CONFIG_TO_PREFIX ${QXTIF_CONFIG_TO_PREFIX})
if(WIN32)
  set(QXTIF_LINK_NAME TARGET_LINKER_FILE_NAME)
  set(QXTIF_LINK_PROPERTY IMPORTED_IMPLIB)
  set(QXTIF_LINK_DIR "\${_qxtif_prefix}/${CMAKE_INSTALL_LIBDIR}/")
else()
  set(QXTIF_LINK_NAME TARGET_SONAME_FILE_NAME)
  set(QXTIF_LINK_PROPERTY IMPORTED_SONAME)
  set(QXTIF_LINK_DIR "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/QxTifConfig.cmake.in
               ${CMAKE_BINARY_DIR}/packaging/QxTifConfig.cmake.genex @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/QxTifConfig.cmake
     INPUT ${CMAKE_BINARY_DIR}/packaging/QxTifConfig.cmake.genex)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/QxTifConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/QxTifConfig.cmake
              ${CMAKE_BINARY_DIR}/packaging/QxTifConfigVersion.cmake
        DESTINATION ${config_dir})

# pkg-config: the same two libraries, relative to the .pc file.
file(RELATIVE_PATH QXTIF_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" QXTIF_PC_TO_PREFIX ${QXTIF_PC_TO_PREFIX})
if(WIN32)
  set(QXTIF_PC_LIBS "-L\${libdir} -lQXTIF27R -lQXKRN27R")
else()
  # The libraries keep their own names (no lib prefix) in a folder of their
  # own, which the host's run path must name.
  set(QXTIF_PC_LIBS "-L\${moduledir} -l:QXTIF27R.so -l:QXKRN27R.so -Wl,-rpath,\${moduledir}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/qxtif.pc.in ${CMAKE_BINARY_DIR}/packaging/qxtif.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/qxtif.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Packages: a .deb on Linux, a .zip of the Windows tree.
set(CPACK_PACKAGE_NAME qxtif)
set(CPACK_PACKAGE_VENDOR "qxtif")
set(CPACK_PACKAGE_CONTACT "qxtif maintainers <qxtif@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "TIFF filter module with its host kernel, fax codec, sibling modules and tiffhost")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Our own libraries are found in the package, not among the system's.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
endif()
include(CPack)

# The installed tree and the package, tested from outside (not in the
# sanitizer builds, whose binaries are not what is shipped).
if(TIFF_BUILD_TESTS AND NOT TIFF_SANITIZE AND NOT TIFF_THREAD_SANITIZE AND NOT TIFF_BUILD_FUZZ)
  if(WIN32)
    set(platform windows)
  else()
    set(platform linux)
  endif()
  foreach(test install package)
    add_test(NAME ${test}_tree
      COMMAND ${PROJECT_SOURCE_DIR}/packaging/${test}_test.sh ${platform} ${CMAKE_BINARY_DIR}
              ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
    set_tests_properties(${test}_tree PROPERTIES SKIP_RETURN_CODE 77 LABELS packaging)
  endforeach()
  # The package test installs the .deb on this machine: one at a time.
  set_tests_properties(package_tree PROPERTIES RESOURCE_LOCK system_packages)
endif()
