# Build conventions shared by every library, program, test, benchmark and fuzz target.

set(OV_WARNINGS -Wall -Wextra)
# Worked values in the numeric code are exact only without fused multiply-add contraction.
set(OV_COMMON_FLAGS -ffp-contract=off)

# Test programs link dozens of libraries each; lld links them about five times faster than the
# default linker.
find_program(OV_LLD ld.lld)
if(OV_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Release keeps assertions (programming errors stay loud in tests) and uses -O2, which compiles
# markedly faster than CMake's default -O3.
set(CMAKE_C_FLAGS_RELEASE "-O2" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_RELEASE "-O2" CACHE STRING "" FORCE)

# Second build type: the tests under AddressSanitizer and UndefinedBehaviorSanitizer.
set(OV_SANITIZE_FLAGS "-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined")
set(CMAKE_C_FLAGS_SANITIZE "${OV_SANITIZE_FLAGS}" CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_SANITIZE "${OV_SANITIZE_FLAGS}" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined" CACHE STRING "" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined" CACHE STRING "" FORCE)
mark_as_advanced(CMAKE_C_FLAGS_SANITIZE CMAKE_CXX_FLAGS_SANITIZE
  CMAKE_EXE_LINKER_FLAGS_SANITIZE CMAKE_SHARED_LINKER_FLAGS_SANITIZE)

# Debug info names the source tree relative to its top folder, so that two clones in different
# folders compile to the same objects and ccache serves one from the other.
add_compile_options($<$<CONFIG:Sanitize,RelWithDebInfo,Debug>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>)

if(OV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "OV_FUZZ needs clang (configure with CC=clang CXX=clang++)")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link the fuzzer's main.
  # Line tables are all a crash report's stack needs, and compile and link faster than full -g.
  # Two lists name the few inner loops kept off the coverage and off UBSan (see the files). The
  # compiler reads them beside the sources, so each is passed as a copy named by its content:
  # an edited list changes the command line, which rebuilds and keeps ccache from older objects.
  set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -gline-tables-only -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -gline-tables-only -DNDEBUG")
  foreach(list coverage sanitizer)
    file(SHA1 ${PROJECT_SOURCE_DIR}/cmake/fuzz_${list}_ignore.txt hash)
    string(SUBSTRING ${hash} 0 12 hash)
    set(ov_${list}_list ${PROJECT_BINARY_DIR}/fuzz-lists/${list}-${hash}.txt)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/fuzz_${list}_ignore.txt ${ov_${list}_list} COPYONLY)
  endforeach()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -gline-tables-only
    -fsanitize-coverage-ignorelist=${ov_coverage_list} -fsanitize-ignorelist=${ov_sanitizer_list})
  add_link_options(-fsanitize=address,undefined)
  # Each target links whole unity objects of static libraries; sections of their own let the
  # linker drop what a target never reaches, which keeps the tree's binaries a fraction of the size.
  add_compile_options(-ffunction-sections -fdata-sections)
  add_link_options(-Wl,--gc-sections -no-pie -Wl,--compress-debug-sections=zlib)
  set(OV_BUILD_TESTS OFF CACHE BOOL "" FORCE)
  set(OV_BUILD_BENCHMARKS OFF CACHE BOOL "" FORCE)
  add_custom_target(fuzzers)
  # The short runs need coverage more than speed, and a library compiles in about half to 0.6 of
  # the time at -O0. The libraries the seeds spend their time in (direction tables, resource
  # sampling, BRDF evaluation, the legacy BTF decoders' sampling table and its factorisation)
  # keep -O2, so that no seed takes more than a fifth of libFuzzer's per-input time-out
  # (scripts/fuzz-seed-times.sh shows them); long runs (scripts/fuzz-long.sh) optimise everything.
  option(OV_FUZZ_OPTIMIZE_ALL "Compile every library of the fuzz tree at -O2" OFF)
  set(OV_FUZZ_OPTIMIZED_LIBRARIES axf processing-brdf processing-legacy-btfdecode processing-minimizer-factorization
    processing-utils processing-utils-axf)
  # The short runs share one budget, so the fuzz stage stays bounded as targets are added; a
  # set OV_FUZZ_SECONDS (scripts/fuzz-long.sh) runs every target that long instead.
  set(OV_FUZZ_SECONDS "" CACHE STRING "Seconds each fuzz target runs under ctest (empty: share OV_FUZZ_BUDGET)")
  set(OV_FUZZ_BUDGET 260 CACHE STRING "Seconds of the short fuzz runs of all targets together")
  set(OV_FUZZ_MIN_SECONDS 5 CACHE STRING "Fewest seconds of a short fuzz run")
  set(OV_FUZZ_MAX_SECONDS 20 CACHE STRING "Most seconds of a short fuzz run")
  # The runs are added once every folder has declared its targets and their number is known.
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _ov_add_fuzz_runs)
endif()

# The project's include root: headers are included by their path from the top folder,
# e.g. "libs/base/string_conversion.h" or "server/rpc/endpoint.h".
function(_ov_common target)
  target_compile_options(${target} PRIVATE ${OV_WARNINGS} ${OV_COMMON_FLAGS})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/generated>
    $<INSTALL_INTERFACE:include>)
endfunction()

# ov_program(<name> SOURCES ... [LIBS ...])
function(ov_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _ov_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# Sources mostly parse the same headers (the standard library, Boost, GoogleTest, the project's)
# and emit the same inline functions again, so a target's sources are compiled a few at a time,
# each batch one translation unit.
option(OV_UNITY_TESTS "Compile each test program's sources in batches" ON)
option(OV_UNITY_LIBRARIES "Compile each library's sources in batches" ON)
set(OV_UNITY_BATCH_SIZE 8 CACHE STRING "Most sources in one batch")

# _ov_unity_batches(<target> <name> <out-var> <sources...>): the sources to compile, with the .cpp
# files of the project tree replaced by batch files <name>-0.cpp, <name>-1.cpp, ... that include
# them. The batches name each source by its path from the top folder (on every target's include
# path), so their text is the same in every clone and ccache serves one clone's objects to
# another. A batch is rewritten only when its text changes; the depfile of its object lists the
# included sources, so editing one rebuilds its batch. Adding a source can move the others
# between batches, so a source's file-local names must not repeat those of its library's other
# sources.
function(_ov_unity_batches target name out_var)
  set(kept)
  set(batched)
  foreach(source IN LISTS ARGN)
    set(rel "")
    if(source MATCHES "\\.cpp$" AND NOT source MATCHES "\\$<")
      get_filename_component(abs "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${abs}")
      if(rel MATCHES "^\\.\\./" OR IS_ABSOLUTE "${rel}")
        set(rel "")
      endif()
    endif()
    if(rel STREQUAL "")
      list(APPEND kept "${source}")
    else()
      list(APPEND batched "${rel}")
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    set(${out_var} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  # As many batches as the size asks for, filled evenly: 9 sources make batches of 5 and 4.
  math(EXPR batches "(${count} + ${OV_UNITY_BATCH_SIZE} - 1) / ${OV_UNITY_BATCH_SIZE}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}.unity")
  set(index 0)
  set(taken 0)
  while(index LESS batches)
    math(EXPR end "(${count} * (${index} + 1)) / ${batches}")
    set(text "// Generated for ${target}: compiles these sources as one unit.\n")
    while(taken LESS end)
      list(GET batched ${taken} rel)
      string(APPEND text "#include \"${rel}\"\n")
      math(EXPR taken "${taken} + 1")
    endwhile()
    set(batch "${dir}/${name}-${index}.cpp")
    set(old "")
    if(EXISTS "${batch}")
      file(READ "${batch}" old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE "${batch}" "${text}")
    endif()
    # GCC warns of classes over unnamed-namespace types defined outside the main file, as if
    # a header shared them between units; an included source is in one unit only.
    set_source_files_properties("${batch}" PROPERTIES
      COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
    list(APPEND kept "${batch}")
    math(EXPR index "${index} + 1")
  endwhile()
  set(${out_var} ${kept} PARENT_SCOPE)
endfunction()

# _ov_batched_sources(<target> <out-var> <sources> <separate>): the sources in batches, with those
# listed in <separate> (which must be among <sources>) compiled on their own. Each call for a
# target makes batches of its own (batch-N, then batch-1-N, ...), so later ov_sources calls
# leave the earlier batches as they are.
function(_ov_batched_sources target out_var sources separate)
  get_property(group GLOBAL PROPERTY OV_UNITY_GROUPS_${target})
  if("${group}" STREQUAL "")
    set(name batch)
    set(group 1)
  else()
    set(name batch-${group})
    math(EXPR group "${group} + 1")
  endif()
  set_property(GLOBAL PROPERTY OV_UNITY_GROUPS_${target} ${group})
  set(shared ${sources})
  foreach(source IN LISTS separate)
    if(NOT source IN_LIST shared)
      message(FATAL_ERROR "${target}: SEPARATE source ${source} is not among its SOURCES")
    endif()
    list(REMOVE_ITEM shared ${source})
  endforeach()
  _ov_unity_batches(${target} ${name} batched ${shared})
  set(${out_var} ${batched} ${separate} PARENT_SCOPE)
endfunction()

# ov_library(<name> SHARED|STATIC SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [AUTOMOC]
#            [SEPARATE sources...])
# SEPARATE names sources that cannot share a batch (file-wide macros, per-file options, or one
# so costly that a batch around it would hold up the build's last minutes). AUTOMOC runs Qt's
# moc; such a library is not batched, since moc finds its headers beside the listed sources.
function(ov_library name kind)
  cmake_parse_arguments(ARG "AUTOMOC" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS;SEPARATE" ${ARGN})
  set(sources ${ARG_SOURCES})
  set(batched OFF)
  if(OV_UNITY_LIBRARIES AND NOT ARG_AUTOMOC)
    set(batched ON)
    _ov_batched_sources(${name} sources "${ARG_SOURCES}" "${ARG_SEPARATE}")
  endif()
  # The sanitizer tree links its libraries as shared ones: statically, every test program
  # carried its own instrumented copy of the libraries with their debug information (48 GB in
  # all). Libraries over GoogleTest, which is a static archive only, keep their kind, so that
  # GoogleTest's state exists once in a test program.
  if(CMAKE_BUILD_TYPE STREQUAL "Sanitize" AND kind MATCHES "^(STATIC|OBJECT)$"
     AND NOT "${ARG_PUBLIC_LIBS};${ARG_PRIVATE_LIBS}" MATCHES "GTest::")
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${sources})
  set_property(TARGET ${name} PROPERTY OV_UNITY ${batched})
  _ov_common(${name})
  if(OV_FUZZ AND NOT OV_FUZZ_OPTIMIZE_ALL AND NOT name IN_LIST OV_FUZZ_OPTIMIZED_LIBRARIES)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(ARG_AUTOMOC)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# ov_test(<name> SOURCES ... [LIBS ...] [TIMEOUT seconds] [SEPARATE sources...] [ENVIRONMENT VAR=value...])
# One CTest entry per GoogleTest case, discovered when the tests run (keeps builds fast),
# each with a bounded time-out so a hanging case fails instead of stalling CI.
# SEPARATE names sources (also listed in SOURCES) that cannot share a batch with others.
function(ov_test name)
  if(NOT OV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;SEPARATE;ENVIRONMENT" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The sanitizer tree (-O1, both sanitizers) runs a case four to six times slower than the
  # release tree: the guard against a hang scales with it.
  if(CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 6")
  endif()
  # Test programs run several to a core (scripts/test.sh); OpenMP threads that spin while they
  # wait would starve the working ones of every program (minutes instead of seconds on two cores).
  set(environment "OV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "OV_BINARY_DIR=${PROJECT_BINARY_DIR}" OMP_WAIT_POLICY=passive
      ${ARG_ENVIRONMENT})
  set(sources ${ARG_SOURCES})
  if(OV_UNITY_TESTS)
    _ov_batched_sources(${name} sources "${ARG_SOURCES}" "${ARG_SEPARATE}")
  endif()
  add_executable(${name} ${sources})
  set_property(TARGET ${name} PROPERTY OV_UNITY ${OV_UNITY_TESTS})
  _ov_common(${name})
  # Test sources compile about a fifth faster at -Og than at -O2; the code under test keeps -O2.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Release>:-Og>)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The environment reaches each case through env(1) before the program: a list handed to
  # gtest_discover_tests as the ENVIRONMENT property keeps only its first entry.
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR /usr/bin/env ${environment})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# ov_sources(<target> SOURCES ... [SEPARATE sources...]): more sources for a library or test
# program made above (by a folder that adds its part later), batched as the target's own are.
# A test program that is not built (OV_BUILD_TESTS off) takes nothing.
function(ov_sources target)
  cmake_parse_arguments(ARG "" "" "SOURCES;SEPARATE" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  set(sources ${ARG_SOURCES})
  get_property(batched TARGET ${target} PROPERTY OV_UNITY)
  if(batched)
    _ov_batched_sources(${target} sources "${ARG_SOURCES}" "${ARG_SEPARATE}")
  endif()
  target_sources(${target} PRIVATE ${sources})
endfunction()

# ov_test_program(<name> SOURCES ... [LIBS ...]): a helper program that tests start as a child
# process (a crashing program, a processing node, ...).
function(ov_test_program name)
  if(NOT OV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _ov_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()

# ov_benchmark(<name> SOURCES ... [LIBS ...]): a separate program, never part of the test run.
# Benchmarks stay out of the default build (the one the test command makes); the target
# "benchmarks" (scripts/build.sh bench) builds them all, and each can be built by its name.
if(OV_BUILD_BENCHMARKS)
  add_custom_target(benchmarks)
endif()
function(ov_benchmark name)
  if(NOT OV_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  add_dependencies(benchmarks ${name})
  _ov_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# ov_fuzzer(<name> SOURCES ... [LIBS ...] [CORPUS dir] [SEEDS_ONLY]): a libFuzzer target, built
# only with OV_FUZZ. Its short run is a CTest entry fuzz.<name> labelled "fuzz" that starts from a
# copy of the seed corpus, so the checked-in seeds never change. With SEEDS_ONLY the short run
# replays the seeds without searching: for targets over a library whose own faults a search finds
# within seconds (kept beside the target), so that CI's outcome does not depend on the search.
# Long runs (scripts/fuzz-long.sh) search every target.
function(ov_fuzzer name)
  if(NOT OV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "SEEDS_ONLY" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _ov_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY OV_FUZZ_TARGETS ${name})
  set_property(GLOBAL PROPERTY OV_FUZZ_CORPUS_${name} "${ARG_CORPUS}")
  set_property(GLOBAL PROPERTY OV_FUZZ_SEEDS_ONLY_${name} ${ARG_SEEDS_ONLY})
endfunction()

function(_ov_add_fuzz_runs)
  get_property(targets GLOBAL PROPERTY OV_FUZZ_TARGETS)
  list(LENGTH targets count)
  if(count EQUAL 0)
    return()
  endif()
  if(OV_FUZZ_SECONDS)
    set(seconds ${OV_FUZZ_SECONDS})
  else()
    math(EXPR seconds "${OV_FUZZ_BUDGET} / ${count}")
    if(seconds LESS OV_FUZZ_MIN_SECONDS)
      set(seconds ${OV_FUZZ_MIN_SECONDS})
    elseif(seconds GREATER OV_FUZZ_MAX_SECONDS)
      set(seconds ${OV_FUZZ_MAX_SECONDS})
    endif()
  endif()
  math(EXPR timeout "${seconds} + 300")
  message(STATUS "Fuzz runs: ${count} targets, ${seconds} s each")
  # Each target with its seed folder, one a line, for scripts/fuzz-seed-times.sh.
  set(manifest "")
  foreach(name IN LISTS targets)
    get_property(seeds GLOBAL PROPERTY OV_FUZZ_CORPUS_${name})
    get_property(seeds_only GLOBAL PROPERTY OV_FUZZ_SEEDS_ONLY_${name})
    string(APPEND manifest "${name}\t${seeds}\n")
    set(limit ${seconds})
    if(seeds_only AND NOT OV_FUZZ_SECONDS)
      set(limit seeds)
    endif()
    # The short runs run as many targets at once as there are cores, each one input at a time:
    # OpenMP threads of their own would only compete for the cores, and libFuzzer times an input
    # by the clock (scripts/fuzz-seed-times.sh runs the seeds the same way).
    add_test(NAME fuzz.${name}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1 OMP_NUM_THREADS=1 OMP_WAIT_POLICY=passive
        ${PROJECT_SOURCE_DIR}/cmake/run_fuzzer.sh $<TARGET_FILE:${name}>
        ${PROJECT_BINARY_DIR}/fuzz/${name}.corpus ${limit} ${seeds})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/fuzz/seeds.txt "${manifest}")
endfunction()
