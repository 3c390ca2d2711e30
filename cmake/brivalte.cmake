# Shared helpers for the subfolders' CMake files.
include(GoogleTest)

# brivalte_test(<name> <sources...> [LIBS <libs...>] [LABELS <labels...>])
# One GoogleTest executable, its cases registered with CTest one by one. Its
# main (tests/test_main.cpp) sets the headless environment the tests run in.
# Tests labelled "threads" also run under ThreadSanitizer in the CI.
function(brivalte_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE engine brivalte_test_main GTest::gmock ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
      BRIVALTE_BINARY_DIR="${CMAKE_BINARY_DIR}"
      BRIVALTE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  # A case is named by its suite's name generator alone (NO_PRETTY_VALUES):
  # CMake would otherwise carry GoogleTest's print of the parameter, bytes and
  # all, into the test's name.
  if("e2e" IN_LIST T_LABELS)
    # An end-to-end test runs the engine, an X server and Mesa's rasteriser
    # threads: it counts as four processors, so that a parallel run starts no
    # more of them than the machine can play in time.
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS "${T_LABELS}" PROCESSORS 4
                         DISCOVERY_TIMEOUT 60)
  elseif(T_LABELS)
    gtest_discover_tests(${name} NO_PRETTY_VALUES PROPERTIES LABELS "${T_LABELS}"
                         DISCOVERY_TIMEOUT 60)
  else()
    gtest_discover_tests(${name} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# brivalte_tool(<name> <sources...>): a command of tools/, linked with the
# engine so that it shares the engine's tables and formats. Every command is
# built into ${CMAKE_BINARY_DIR}/tools/<name>, wherever its CMake file is.
function(brivalte_tool name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE engine)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endfunction()
