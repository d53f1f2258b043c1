# quarn_library(<name> [DEPS ...]): a library of every .cpp below the current folder, static, or
# shared with QUARN_SHARED_LIBS. Folders add their own extra link or include needs after it.
function(quarn_library name)
  cmake_parse_arguments(Q "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} ${QUARN_LIBRARY_KIND} ${srcs})
  # No <name>_EXPORTS definition: the objects compile the same, shared or static.
  set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${Q_DEPS})
  set_property(GLOBAL APPEND PROPERTY QUARN_PPC_LIBRARIES ${name})
endfunction()

# quarn_test(<name> SOURCES ... DEPS ... [LABELS unit|e2e|threads ...] [PROPERTIES <prop> <value> ...]):
# one GoogleTest executable under CTest. `threads` marks tests that also run under ThreadSanitizer;
# PROPERTIES are CTest's, set on each of its tests (RUN_SERIAL TRUE, say).
function(quarn_test name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS;LABELS;PROPERTIES" ${ARGN})
  if(NOT Q_LABELS)
    set(Q_LABELS unit)
  endif()
  add_executable(${name} ${Q_SOURCES})
  target_link_libraries(${name} PRIVATE ${Q_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  # gtest_discover_tests flattens a list-valued LABELS property to its first element, so the
  # labels are set on the discovered tests afterwards.
  string(REPLACE "\\;" ";" labels "${Q_LABELS}")
  # The tests are listed when ctest runs, not after each link: a relink of many executables
  # would otherwise run each of them once more.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
  set(inc ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  list(JOIN Q_PROPERTIES " " props)
  file(WRITE ${inc} "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\" ${props})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${inc})
endfunction()
include(GoogleTest)
