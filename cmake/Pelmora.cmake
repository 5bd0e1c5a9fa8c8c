# Shared build rules: one static library per source folder, one test executable per
# library, benchmarks and fuzz targets.

# Every program here runs threads; -pthread everywhere also keeps the precompiled headers
# valid for every target.
add_compile_options(-Wall -Wextra -pthread)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A class operator new that answers null yields null instead of an object built at 0.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fcheck-new>)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # Clang builds the object on whatever a throwing operator new returns and has no
  # -fcheck-new: an operator new that may answer null must say noexcept, and clang checks.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror=new-returns-null>)
  # Precompiled headers without time stamps, so that the compiler cache can serve them.
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# Sanitizer builds run at -O1: far faster tests than -O0 and still exact stacks. With clang
# the same build serves the unit tests and the fuzz targets: the libraries carry the
# fuzzer's coverage hooks (the sanitizer runtime answers them in the test programs).
if(PELM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PELM_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++)")
  endif()
  set(PELM_SANITIZE ON)
endif()
if(PELM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -O1)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # Reports need file, line and function (inlined frames too), which line tables give at
    # about three quarters of the compile time of full debug information.
    add_compile_options(-gline-tables-only)
  else()
    add_compile_options(-g)
  endif()
endif()
# lld links the many sanitizer programs in a fraction of the time of the default linker.
find_program(PELM_LLD ld.lld)
if(PELM_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_link_options(-fuse-ld=lld)
endif()

# Unity batches: a target's sources are compiled a few at a time as one translation unit, so
# the headers they share are parsed once per batch instead of once per file. A batch includes
# its sources by their path from the source root, so it reads the same in every checkout and
# the compiler cache serves it to a clone in another folder. A source that cannot share a unit
# (its file-local names clash with another's) is marked SKIP_UNITY_BUILD_INCLUSION and built
# alone, as is one with flags of its own. The UNITY_BUILD_BATCH_SIZE target property sets a
# target's batch size (PELM_UNITY_BATCH by default).
option(PELM_UNITY "Compile the libraries and tests in batches of sources (unity build)" ON)
set(PELM_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
if(PELM_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ takes a source included into a batch for a header and warns of its templates' uses of
  # the file's anonymous namespace, which stay as local as they were.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

function(pelm_unity target)
  get_target_property(size ${target} UNITY_BUILD_BATCH_SIZE)
  if(NOT size)
    set(size ${PELM_UNITY_BATCH})
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(kept)
  set(batched)
  foreach(src IN LISTS srcs)
    set(alone OFF)
    if(src MATCHES "\\$<" OR NOT src MATCHES "\\.cpp$")
      set(alone ON)
    else()
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${dir}/${src}")
      endif()
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${src}" NORMALIZE inside)
      if(NOT inside)
        set(alone ON)
      endif()
      foreach(prop SKIP_UNITY_BUILD_INCLUSION COMPILE_OPTIONS COMPILE_DEFINITIONS
                   INCLUDE_DIRECTORIES SKIP_PRECOMPILE_HEADERS GENERATED)
        get_source_file_property(v "${src}" ${prop})
        if(v)
          set(alone ON)
        endif()
      endforeach()
    endif()
    if(alone)
      list(APPEND kept "${src}")
    else()
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} "${src}")
      list(APPEND batched "${rel}")
    endif()
  endforeach()
  list(LENGTH batched n)
  if(n LESS 2)
    return()
  endif()
  set(units)
  set(text)
  set(count 0)
  set(index 0)
  foreach(rel IN LISTS batched)
    string(APPEND text "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    if(count EQUAL size)
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp)
      file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)
      list(APPEND units ${unit})
      set(text)
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  if(count GREATER 0)
    set(unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp)
    file(CONFIGURE OUTPUT ${unit} CONTENT "${text}" @ONLY)
    list(APPEND units ${unit})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${units})
endfunction()

# Batches are formed at the end of the calling folder, after its target_sources calls.
macro(pelm_unity_later target)
  if(PELM_UNITY)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL pelm_unity [[${target}]])")
  endif()
endmacro()

# A test program's own code takes a small share of its run but most of the build: its
# objects cost about twice the libraries', nearly all of it in optimising and generating the
# instrumented code of the assertions. In a clang sanitizer build the test sources are built
# at -O0 (the libraries they test keep -O1), and those whose tests spend their time in the
# test's own code are listed with pelm_test_optimised.
set(PELM_TEST_O0 OFF)
if(PELM_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PELM_TEST_O0 ON)
endif()

# Sources built at a level of their own cannot read the shared precompiled header, which is
# made at -O0 (the level is part of what it was compiled with).
function(pelm_test_own_level)
  if(PELM_TEST_O0)
    set_property(SOURCE ${ARGN} PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  endif()
endfunction()

# pelm_test_optimised(<sources>...)
# Test sources whose tests spend their time in the test's own code (reference computations,
# generated meshes and pictures): -O1 as the libraries, with the fast instruction selector,
# which cuts about a fifth of their compile time and leaves their run time as it was. Each is
# built alone.
function(pelm_test_optimised)
  if(PELM_TEST_O0)
    foreach(src IN LISTS ARGN)
      get_source_file_property(opts "${src}" COMPILE_OPTIONS)
      # A peer library's checks keep their -O2.
      if(NOT opts MATCHES "(^|;)-O2(;|$)")
        set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_OPTIONS -O1 -mllvm -fast-isel)
      endif()
    endforeach()
    pelm_test_own_level(${ARGN})
  endif()
endfunction()

# pelm_library(<name> [DEPS <targets>...])
# Builds every .cpp/.c of the calling folder into one static library. Headers are
# included from the source root ("comms/core/cList.h").
function(pelm_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(PELM_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(A_DEPS)
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  endif()
  pelm_unity_later(${name})
endfunction()

# The tests of an executable once more, all in one process in a shuffled order, once per seed
# of PELM_SHUFFLE_SEEDS: each test must also pass after any other of its executable. The seed
# "run" is chosen when the tests run: the environment's PELM_SHUFFLE_SEED (tools/test picks a new
# one for every run and prints it, so a failing order is replayed by setting it), else 1. Fixed
# seeds in the list add runs of their own; the labelled tests (Labelled: a test filter) keep
# their own runs. PELM_SHUFFLE_SEEDS empty adds no such runs. An executable whose whole run takes
# minutes (pelm_test's LONG) gets them only with PELM_SHUFFLE_LONG, which keeps the test
# command's time.
set(PELM_SHUFFLE_SEEDS "run" CACHE STRING "Seeds of the shuffled whole-executable test runs (\"run\": chosen at run time)")
option(PELM_SHUFFLE_LONG "Also run the long test executables whole and shuffled" OFF)
function(pelm_test_shuffled exe labelled)
  set(filter "")
  if(labelled)
    set(filter "-DFILTER=-${labelled}")
  endif()
  foreach(seed IN LISTS PELM_SHUFFLE_SEEDS)
    set(name ${exe}.shuffled.${seed})
    if(seed STREQUAL "run")
      set(name ${exe}.shuffled)
    endif()
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DSEED=${seed} ${filter}
              -P ${PROJECT_SOURCE_DIR}/cmake/RunShuffled.cmake
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    # A whole executable runs every test of it in one process: on a loaded machine that takes
    # minutes, longer than the default timeout of a single test.
    set_tests_properties(${name} PROPERTIES ${ARGN} LABELS shuffled TIMEOUT 1800)
  endforeach()
endfunction()

# One ctest entry per test suite of an executable (see cmake/DiscoverSuites.cmake), written
# when the executable is built; the tests matching <filter> get entries of their own with
# <label>. A suite runs its tests in one process, a test in the same order as in a whole run.
function(pelm_test_suites exe label filter)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${exe}_suites.cmake)
  add_custom_command(TARGET ${exe} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${exe}> -DOUT=${out}
            -DWORKDIR=${CMAKE_CURRENT_BINARY_DIR} -DENV=PELM_SOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DLABEL=${label} -DLABEL_FILTER=${filter} -DTIMEOUT=1800
            -P ${PROJECT_SOURCE_DIR}/cmake/DiscoverSuites.cmake
    BYPRODUCTS ${out} VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${exe}_include.cmake)
  file(WRITE ${include}
    "if(EXISTS [==[${out}]==])\n  include([==[${out}]==])\nelse()\n"
    "  add_test([==[${exe}_NOT_BUILT]==] [==[${exe}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# pelm_test(<library> [LONG] [DEPS <targets>...] [LABEL <label> <filter>])
# One GoogleTest executable per library from every .cpp of the calling folder. With LABEL, the
# tests whose names match the GoogleTest filter pattern carry the ctest label (for instance the
# tests that start another program), so that `ctest -L` or `-LE` can pick them. LONG: the
# executable's whole run takes minutes (see pelm_test_shuffled).
function(pelm_test lib)
  cmake_parse_arguments(A "LONG" "" "DEPS;LABEL" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(exe ${lib}_tests)
  add_executable(${exe} ${srcs})
  target_link_libraries(${exe} PRIVATE ${lib} ${A_DEPS} pelm_test_support GTest::gtest GTest::gmock)
  target_precompile_headers(${exe} REUSE_FROM pelm_test_pch)
  if(PELM_TEST_O0)
    target_compile_options(${exe} PRIVATE -O0)
  endif()
  pelm_unity_later(${exe})
  # One value per property: the discovered tests' properties are written out as separate
  # words, so a list value would split and swallow the properties after it.
  set(env ENVIRONMENT "PELM_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ENVIRONMENT_MODIFICATION "SDL_VIDEODRIVER=set:offscreen")
  set(filter "")
  if(A_LABEL)
    list(LENGTH A_LABEL n)
    if(NOT n EQUAL 2)
      message(FATAL_ERROR "pelm_test(${lib}): LABEL takes a label and a test filter")
    endif()
    list(GET A_LABEL 1 filter)
  endif()
  if(NOT A_LONG OR PELM_SHUFFLE_LONG)
    pelm_test_shuffled(${exe} "${filter}" ${env})
  endif()
  set(label "")
  if(A_LABEL)
    list(GET A_LABEL 0 label)
  endif()
  pelm_test_suites(${exe} "${label}" "${filter}")
endfunction()

# pelm_test_cgal(<exe> <sources>...)
# Links CGAL into a test executable, but its compile options and definitions (g++:
# -frounding-math) reach only the sources that include it, each built alone. Under
# -frounding-math g++ 12 writes a constant table whose float members a constexpr constructor
# takes from inexact double literals as 8-byte doubles, so every later member of the table
# is read shifted; the other tests keep the flags the program is built with.
# pelm_peer_checks(<sources>...)
# Test sources whose time goes into a peer library's header-only checks (CGAL's distance and
# tree queries): in a sanitizer build they are optimised like a release build, since -O1 makes
# those templates the slowest tests of the run. The sanitizers stay on; each is built alone.
function(pelm_peer_checks)
  if(PELM_SANITIZE)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -O2)
    pelm_test_own_level(${ARGN})
  endif()
endfunction()

function(pelm_test_cgal exe)
  find_package(CGAL REQUIRED)
  target_link_libraries(${exe} PRIVATE $<LINK_ONLY:CGAL::CGAL>)
  # Header paths on the target, where the compiler's own ones are left out.
  target_include_directories(${exe} SYSTEM PRIVATE
    $<TARGET_PROPERTY:CGAL::CGAL,INTERFACE_INCLUDE_DIRECTORIES>)
  set_source_files_properties(${ARGN} PROPERTIES
    COMPILE_OPTIONS "$<TARGET_PROPERTY:CGAL::CGAL,INTERFACE_COMPILE_OPTIONS>"
    COMPILE_DEFINITIONS "$<TARGET_PROPERTY:CGAL::CGAL,INTERFACE_COMPILE_DEFINITIONS>")
  pelm_peer_checks(${ARGN})
endfunction()

# pelm_bench(<name> SOURCES <files>... DEPS <targets>...)
function(pelm_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT TARGET pelm_bench_env)
    add_library(pelm_bench_env OBJECT ${PROJECT_SOURCE_DIR}/bench/BenchEnv.cpp)
    target_link_libraries(pelm_bench_env PUBLIC comms_core)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE pelm_bench_env ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# pelm_fuzzer(<name> SOURCES <files>... DEPS <targets>...)
# A libFuzzer target. ctest replays every file of tests/fuzz/corpus/<name>/regression (inputs
# that once failed) and then fuzzes for a bounded time from the whole corpus folder. Both run
# under the same memory limits, so an input that makes a reader ask for far more memory than
# it holds fails. Without clang the target is built on a plain replay main and only replays.
set(PELM_FUZZ_SECONDS 15 CACHE STRING "Seconds each fuzz target runs under ctest")
set(PELM_FUZZ_LIMITS -malloc_limit_mb=256 -rss_limit_mb=1024)
function(pelm_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(PELM_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    if(NOT TARGET pelm_fuzz_replay)
      add_library(pelm_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
    endif()
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE pelm_fuzz_replay)
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  add_dependencies(pelm_fuzzers ${name})
  set(seed ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set(env ${CMAKE_COMMAND} -E env ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1)
  add_test(NAME fuzz.${name}.regression
    COMMAND ${env} ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DDIR=${seed}/regression
            "-DLIMITS=${PELM_FUZZ_LIMITS}" -P ${PROJECT_SOURCE_DIR}/cmake/ReplayFuzzer.cmake)
  if(PELM_FUZZ)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus-${name})
    add_test(NAME fuzz.${name}
      COMMAND ${env} ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DSEED=${seed} -DWORK=${work}
              -DSECONDS=${PELM_FUZZ_SECONDS} "-DLIMITS=${PELM_FUZZ_LIMITS}"
              -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
    # A finding is only worth a fuzzing run once the known ones replay clean.
    set_tests_properties(fuzz.${name} PROPERTIES DEPENDS fuzz.${name}.regression)
  endif()
endfunction()
