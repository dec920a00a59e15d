# ham_test(<name> SOURCES <src>... LIBS <lib>...)
# One GoogleTest executable, each test registered with CTest. Tests run in their own
# build-tree working directory; the rig gives every program run a fresh drive C:.
function(ham_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# ham_program(<name> <run-function-library> <source>): a program whose main() is one line.
function(ham_program name lib src)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${lib})
endfunction()
