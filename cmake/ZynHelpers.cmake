# zyn_engine_library(NAME DIRS dir... LINKS lib...): a static library of every .cpp in the
# folders, with the libraries it links. A folder without sources is a configure error: a unit that
# has not landed must not vanish from the build unnoticed.
function(zyn_engine_library name)
  cmake_parse_arguments(L "" "" "DIRS;LINKS" ${ARGN})
  set(srcs "")
  foreach(dir ${L_DIRS})
    file(GLOB dsrcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    if(NOT dsrcs)
      message(FATAL_ERROR "${name}: no sources in ${dir}/")
    endif()
    list(APPEND srcs ${dsrcs})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${L_LINKS})
endfunction()

# zyn_sanitizer_aids(TARGET): in an AddressSanitizer build, a program whose leak reports name
# the modules it unloaded (see cmake/sanitize/KeepModulesLoaded.cpp). Nothing otherwise.
function(zyn_sanitizer_aids target)
  if(ZYN_SANITIZE STREQUAL "address")
    target_link_libraries(${target} PRIVATE zyn_keep_modules)
  endif()
endfunction()

# zyn_test(NAME SOURCES a.cpp b.cpp LIBS lib... LABELS unit|gl|e2e [TIMEOUT s] [ENV K=V...])
# One executable and one ctest entry per test unit; the label says what the test needs.
function(zyn_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  zyn_sanitizer_aids(${name})
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(env "")
  if("gl" IN_LIST T_LABELS)
    list(APPEND env "SDL_VIDEODRIVER=offscreen" "LIBGL_ALWAYS_SOFTWARE=1")
  endif()
  list(APPEND env ${ZYN_SANITIZER_ENV} ${T_ENV})
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  # Whole-program tests drive a real-time program by the clock: other tests sharing the cores
  # would slow its frames until short key presses fall between them.
  if("e2e" IN_LIST T_LABELS)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# zyn_bench(NAME SOURCES... LIBS...): a Google Benchmark program; never part of ctest.
function(zyn_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
