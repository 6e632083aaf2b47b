# Helpers shared by the subsystem folders.

# The Windows program throws nothing and asks for no type information: built
# without them, its code carries no unwind tables (a tray utility stays small).
# Each folder applies this to the targets that go into lumvex.exe.
function(lumvex_windows_program_options target)
  if(WIN32)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables)
  endif()
endfunction()

# GoogleTest: Debian's packages natively, built from /usr/src/googletest for Windows.
macro(lumvex_find_gtest)
  if(WIN32)
    if(NOT TARGET gtest_main)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    endif()
    set(LUMVEX_GTEST_MAIN gtest_main)
  else()
    find_package(GTest REQUIRED)
    set(LUMVEX_GTEST_MAIN GTest::gtest_main GTest::gmock)
  endif()
endmacro()

# lumvex_add_test(<name> [TSAN] [TIMEOUT s] [LABELS l...] SOURCES <files...> [LIBS <libs...>])
# A GoogleTest program run by CTest as one test. Natively it runs under the
# build's sanitizers; TSAN marks it for the ThreadSanitizer build as well.
# Every test in it fails when it leaks (tests/support/leakCheck.cpp).
# Under the Windows toolchain CTest runs it with Wine.
function(lumvex_add_test name)
  cmake_parse_arguments(T "TSAN" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(LUMVEX_TSAN_ONLY AND NOT T_TSAN)
    return()
  endif()
  add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/leakCheck.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} ${LUMVEX_GTEST_MAIN})
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(CMAKE_CROSSCOMPILING)
    lumvex_wine_suite(${name})
  endif()
endfunction()

# A test that runs Windows programs in a Wine home of the build: the Wine
# servers and displays of those homes are ended once the last such test is
# done (the clean-up test wine_homes_stop in tests/wine).
function(lumvex_wine_suite name)
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine_homes)
endfunction()
