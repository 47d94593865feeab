# The TIFF filter module. Its code is one static library (tiffcore) that the
# tests link directly, wrapped whole into the shared library QXTIF27R together
# with the platform's attach code.
set(MODULE_DIRS frame host tiff load codec save meta)
set(MODULE_SOURCES "")
foreach(dir ${MODULE_DIRS})
  file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  list(APPEND MODULE_SOURCES ${dir_sources})
endforeach()
# Platform files: *_windows.cpp and *_linux.cpp build only on their system;
# *_attach_*.cpp hold the operating system's attach hooks and go into the
# shared library only.
list(FILTER MODULE_SOURCES EXCLUDE REGEX "_attach_(windows|linux)\\.cpp$")
if(WIN32)
  list(FILTER MODULE_SOURCES EXCLUDE REGEX "_linux\\.cpp$")
  set(ATTACH_SOURCE ${PROJECT_SOURCE_DIR}/frame/module_attach_windows.cpp)
else()
  list(FILTER MODULE_SOURCES EXCLUDE REGEX "_windows\\.cpp$")
  set(ATTACH_SOURCE ${PROJECT_SOURCE_DIR}/frame/module_attach_linux.cpp)
endif()

add_library(tiffcore STATIC ${MODULE_SOURCES})
tiff_module_code(tiffcore)
# Only the entry points leave the shared library.
set_target_properties(tiffcore PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
# qxkrn_ordinals (kernel/): on Windows the host operations are imported by
# ordinal only, as a host's own modules import them; elsewhere by name.
target_link_libraries(tiffcore PUBLIC qxkrn_ordinals ${CMAKE_DL_LIBS})
if(NOT WIN32)
  find_package(Threads REQUIRED)
  target_link_libraries(tiffcore PUBLIC Threads::Threads)
endif()

add_library(qxtif SHARED ${ATTACH_SOURCE})
tiff_module_code(qxtif)
tiff_shared_library(qxtif QXTIF27R ${PROJECT_SOURCE_DIR}/frame/QXTIF27R.def)
# Every object of tiffcore, so that the exported entry points are kept.
target_link_libraries(qxtif PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,tiffcore>")
add_dependencies(qxtif qxkrn)
if(NOT WIN32)
  target_link_options(qxtif PRIVATE -Wl,--no-undefined)
endif()

# The entry-point table: every export of the module must be one of these (on
# Windows at its ordinal, with the kernel imported by ordinal only).
set(MODULE_EXPORTS DllMain=1 fltInfo=100 fltLoad=101 fltSave=102 fltComment=103
    fltGetStamp=104 fltGetTag=105 fltStartSaveData=106 fltSaveData=107
    fltStopSaveData=108 fltDeletePage=109 fltSetTag=110 fltSetComment=111)
# The entry points that must be exported.
set(MODULE_REQUIRED fltInfo fltLoad fltSave)
list(APPEND MODULE_REQUIRED fltComment fltGetStamp fltGetTag)
list(APPEND MODULE_REQUIRED fltStartSaveData fltSaveData fltStopSaveData)
list(APPEND MODULE_REQUIRED fltDeletePage fltSetTag fltSetComment)
if(TIFF_BUILD_TESTS)
  if(WIN32)
    set(export_check -DOBJDUMP=${CMAKE_OBJDUMP} "-DBY_ORDINAL=QXKRN27R.DLL;QXFAX27R.DLL"
        "-DREQUIRED=DllMain;${MODULE_REQUIRED}")
  else()
    set(export_check -DNM=${CMAKE_NM} "-DREQUIRED=${MODULE_REQUIRED}")
  endif()
  add_test(NAME module_exports
    COMMAND ${CMAKE_COMMAND} ${export_check} -DLIBRARY=$<TARGET_FILE:qxtif>
            "-DEXPORTS=${MODULE_EXPORTS}" -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)
endif()
