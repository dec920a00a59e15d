# ham_test(<name> [THREADS] SOURCES <src>... LIBS <lib>...)
# One GoogleTest executable, each test registered with CTest. Tests run in their own
# build-tree working directory; the rig gives every program run a fresh drive C:.
# THREADS marks an executable whose tests run threads (the live backend: interrupt thread,
# line drivers, timer): its tests carry the label "threads" and the target threaded_tests
# builds it, which is what the ThreadSanitizer pass of `make test` builds and runs.
# A suite named *ChildHalf runs only inside a copy its parent test starts (with the state that
# copy needs): it is not registered, so that no pass reports it skipped.
add_custom_target(threaded_tests)
function(ham_test name)
  cmake_parse_arguments(T "THREADS" "" "SOURCES;LIBS" ${ARGN})
  # One name pattern, <folder>[_<group>]_test, so `ctest -R` and the build list read alike.
  if(NOT name MATCHES "_test$")
    message(FATAL_ERROR "test executable ${name}: its name ends in _test")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(T_THREADS)
    add_dependencies(threaded_tests ${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*ChildHalf.*"
                         PROPERTIES TIMEOUT 300 LABELS threads)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-*ChildHalf.*"
                         PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# ham_program(<name> <run-function-library> <source>): a program whose main() is one line.
function(ham_program name lib src)
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE ${lib})
endfunction()

# ham_program_targets(<out> [<dir>]): the executable targets that are programs, i.e. every
# executable under <dir> (default: the whole tree) outside tests/, bench/ and fuzz/ (test
# fixtures, benchmarks and fuzz harnesses are not programs).
function(ham_program_targets out)
  if(ARGC GREATER 1)
    set(dir ${ARGV1})
  else()
    set(dir ${CMAKE_SOURCE_DIR})
  endif()
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    if(NOT sub MATCHES "^${CMAKE_SOURCE_DIR}/(tests|bench|fuzz)(/|$)")
      ham_program_targets(below ${sub})
      list(APPEND found ${below})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()
