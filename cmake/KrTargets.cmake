# Each area is a folder of sources picked up by glob, so adding a file needs no CMake edit.

# kr_library(<name> <dir> [RECURSE] [LINK ...]) — a static library of every .cpp/.c in <dir> (and
# its subfolders with RECURSE), or an interface library while the folder has none yet.
function(kr_library name dir)
  cmake_parse_arguments(ARG "RECURSE" "" "LINK" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KR_WARNINGS}>)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()

# kr_test(<name> <dir> [LINK ...] [ENV ...]) — one GoogleTest executable per folder and its
# subfolders.
function(kr_test name dir)
  cmake_parse_arguments(ARG "" "" "LINK;ENV" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${KR_WARNINGS} -Wno-conversion)
  target_compile_definitions(${name} PRIVATE
    KR_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ENVIRONMENT "${ARG_ENV}")
endfunction()
