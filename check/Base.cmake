# The checker's Qt-free parts, built for Linux and both Windows targets:
# hashing, JSON, the report's SVG charts, and the isolation layer of each
# platform (child processes, the call trace and crash reports, guarded
# buffers, loading the libraries).
#
# JSON is Debian's nlohmann-json3-dev (header only). A cross build may not
# put /usr/include on its include path (glibc's headers would shadow
# mingw's), so it gets a folder holding only the nlohmann headers.
find_path(PYRANA_NLOHMANN_JSON_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(CMAKE_CROSSCOMPILING)
  set(PYRANA_NLOHMANN_INCLUDE ${CMAKE_BINARY_DIR}/nlohmann-include)
  file(MAKE_DIRECTORY ${PYRANA_NLOHMANN_INCLUDE})
  if(NOT EXISTS ${PYRANA_NLOHMANN_INCLUDE}/nlohmann)
    file(CREATE_LINK ${PYRANA_NLOHMANN_JSON_DIR}/nlohmann ${PYRANA_NLOHMANN_INCLUDE}/nlohmann SYMBOLIC)
  endif()
else()
  set(PYRANA_NLOHMANN_INCLUDE ${PYRANA_NLOHMANN_JSON_DIR})
endif()

set(PYRANA_CHECK_BASE_SOURCES check/sha256.cpp check/text.cpp check/json.cpp check/svg_charts.cpp check/crash_names.cpp
    check/binary_kind.cpp check/format.cpp)
if(WIN32)
  list(APPEND PYRANA_CHECK_BASE_SOURCES check/child_process_win.cpp check/trace_win.cpp check/guarded_buffer_win.cpp check/guarded_buffer_common.cpp
       check/libraries_win.cpp)
else()
  list(APPEND PYRANA_CHECK_BASE_SOURCES check/wine_bridge.cpp check/child_process_posix.cpp)
endif()
add_library(check_base STATIC ${PYRANA_CHECK_BASE_SOURCES})
target_include_directories(check_base PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(check_base SYSTEM PUBLIC ${PYRANA_NLOHMANN_INCLUDE})
target_link_libraries(check_base PUBLIC contracts)
