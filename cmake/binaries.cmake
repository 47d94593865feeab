# Helpers shared by the binaries of the project.

# The module's own code: no exceptions, no RTTI.
function(tiff_module_code target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A shared library with the given output name (QXTIF27R and friends), with
# its exports fixed by a .def file (names and ordinals) on Windows and by
# default visibility elsewhere. On Windows the file is NAME.DLL, as a host
# installs it; elsewhere NAME.so.
function(tiff_shared_library target output_name def_file)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set_target_properties(${target} PROPERTIES SUFFIX .DLL)
    target_sources(${target} PRIVATE ${def_file})
    target_link_options(${target} PRIVATE -static -Wl,--enable-stdcall-fixup)
  endif()
endfunction()
