# Project-wide compile settings and the helpers every folder uses.

if(NOT KESTRANE_BASELINE_X86_64 AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_compile_options(-march=x86-64-v3)
endif()

if(KESTRANE_SANITIZE)
  add_compile_options(-fsanitize=${KESTRANE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${KESTRANE_SANITIZE})
endif()
if(KESTRANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Outside release builds Eigen aborts when it allocates while a test has switched its allocations
# off, so the no-allocation checks see Eigen's own heap use as well as operator new.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_definitions(EIGEN_RUNTIME_NO_MALLOC)
endif()

set(KESTRANE_WARNINGS -Wall -Wextra)

# kestrane_library(NAME DIR [DEPS ...]): a static library of every .cpp in DIR (not recursive).
function(kestrane_library name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "kestrane_library(${name}): no sources in ${dir}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KESTRANE_WARNINGS})
  if(ARGN)
    target_link_libraries(${name} PUBLIC ${ARGN})
  endif()
endfunction()

# Libraries whose objects register themselves at static initialisation must reach the binary
# whole, or the linker drops the unreferenced registration objects.
function(kestrane_whole_archive out)
  set(libs)
  foreach(lib ${ARGN})
    list(APPEND libs "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>")
  endforeach()
  set(${out} ${libs} PARENT_SCOPE)
endfunction()

# kestrane_test(NAME DIR LIBS...): one GoogleTest binary from every .cpp in DIR, registered with CTest.
function(kestrane_test name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "kestrane_test(${name}): no sources in ${dir}")
  endif()
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${KESTRANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARGN} kestrane_test_support GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
