# Helpers shared by the binaries of the project.

# The module's own code: no exceptions, no RTTI, and no I/O result that
# can be dropped.
function(tiff_module_code target)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -Werror=unused-result)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

# A shared library with the given output name (QXTIF27R and friends), with
# its exports fixed by a .def file (names and ordinals) on Windows and by
# default visibility elsewhere. On Windows the file is NAME.DLL, as a host
# installs it, and its exports carry undecorated names only (--kill-at:
# without it each __declspec(dllexport) function would also be exported as
# NAME@N at an ordinal of its own); elsewhere the file is NAME.so.
function(tiff_shared_library target output_name def_file)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output_name}
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    set_target_properties(${target} PROPERTIES SUFFIX .DLL)
    target_sources(${target} PRIVATE ${def_file})
    target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
    tiff_stdcall_import_library(${target} ${output_name} ${def_file})
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (TIFF_SANITIZE OR TIFF_BUILD_FUZZ))
    # clang leaves the sanitizer runtime to the executable, so a sanitized
    # shared library refers to it undefined by design; deferred to the end
    # of the folder so that it follows any -Wl,--no-undefined given there.
    # (The arguments of a deferred call are read when it runs, hence EVAL.)
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL target_link_options ${target} PRIVATE -Wl,-z,undefs)")
  endif()
endfunction()

# When a .def file exports a __stdcall function under its plain name
# (hostRead=hostRead@12), the import library that the linker writes knows it
# only as hostRead, while callers compiled against its declaration ask for
# hostRead@12. So the import library is made again with dlltool from the
# same entries under their decorated names, each importing the plain name
# (--kill-at).
function(tiff_stdcall_import_library target output_name def_file)
  file(STRINGS ${def_file} lines)
  set(entries "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*([A-Za-z_][A-Za-z0-9_]*)=([A-Za-z_][A-Za-z0-9_]*)(@[0-9]+)(.*)$"
       AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
      string(APPEND entries "  ${CMAKE_MATCH_2}${CMAKE_MATCH_3}${CMAKE_MATCH_4}\n")
    elseif(NOT line MATCHES "^[ \t]*(;|$)" AND NOT line MATCHES "^(LIBRARY|EXPORTS)")
      string(APPEND entries "${line}\n")
    endif()
  endforeach()
  set(import_def ${CMAKE_CURRENT_BINARY_DIR}/${output_name}-implib.def)
  file(WRITE ${import_def} "LIBRARY ${output_name}.DLL\nEXPORTS\n${entries}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${import_def} --dllname ${output_name}.DLL
            --output-lib $<TARGET_LINKER_FILE:${target}>
    VERBATIM)
endfunction()
