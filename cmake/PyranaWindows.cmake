# Windows builds: the runtime linked in statically (the DLLs and programs need
# no MinGW runtime DLL beside them) and a version block for each binary.
if(MINGW)
  # libgcc, libstdc++ and winpthread all static.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# pyrana_version_resource(<target> <description> <VFT_APP|VFT_DLL>)
function(pyrana_version_resource target description filetype)
  if(NOT WIN32)
    return()
  endif()
  set(PYRANA_RC_DESCRIPTION "${description}")
  set(PYRANA_RC_FILETYPE "${filetype}")
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(PYRANA_RC_FILE "${target}.dll")
  else()
    set(PYRANA_RC_FILE "${target}.exe")
  endif()
  set(PYRANA_RC_NAME "${target}")
  set(rc ${CMAKE_BINARY_DIR}/version/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/res/library_version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# pyrana_contract_exports(<target> <def file>): the DLL exports exactly the
# names in the .def file, plain, and is named as the contract names it
# (ID_Fpr.dll, not libID_Fpr.dll). On 32-bit the __stdcall entry points are
# decorated (_LIVESCAN_Init@0); the entry points' own dllexport marks would
# add those decorated names beside the plain ones, so the decoration is
# stripped from every export (--kill-at) and the .def's plain names are
# matched to the decorated symbols (--enable-stdcall-fixup, which also keeps
# the linker quiet about doing so).
function(pyrana_contract_exports target def)
  if(NOT WIN32)
    return()
  endif()
  target_sources(${target} PRIVATE ${def})
  set_target_properties(${target} PROPERTIES PREFIX "")
  if(MINGW AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
  endif()
endfunction()
