# Shared helpers for the subfolders' CMake files.
include(GoogleTest)

# The environment every test runs in: real backends, headless, no blocking
# dialogs, and a registry file that never touches the user's own.
set(BRIVALTE_TEST_ENV
    SDL_VIDEODRIVER=offscreen
    SDL_AUDIODRIVER=dummy
    BRIVALTE_NO_DIALOGS=1
    BRIVALTE_REGISTRY=${CMAKE_BINARY_DIR}/test-registry.reg
    LIBGL_ALWAYS_SOFTWARE=1
    GALLIUM_DRIVER=llvmpipe
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

# brivalte_test(<name> <sources...> [LIBS <libs...>] [LABELS <labels...>])
# One GoogleTest executable, its cases registered with CTest one by one.
# Tests labelled "threads" also run under ThreadSanitizer in the CI.
function(brivalte_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE engine GTest::gtest GTest::gtest_main GTest::gmock ${T_LIBS})
  target_compile_definitions(${name} PRIVATE
      BRIVALTE_BINARY_DIR="${CMAKE_BINARY_DIR}"
      BRIVALTE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name}
      PROPERTIES ENVIRONMENT "${BRIVALTE_TEST_ENV}" LABELS "${T_LABELS}"
      DISCOVERY_TIMEOUT 60)
endfunction()

# brivalte_tool(<name> <sources...>): a command of tools/, linked with the
# engine so that it shares the engine's tables and formats.
function(brivalte_tool name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE engine)
endfunction()
