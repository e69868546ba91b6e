# quorvane_module(<target> [SOURCES_DIRS dir...] LIBS lib...)
# A module's sources are the .cpp/.h files of its folder (and of the listed
# sub-folders), so adding a file needs no edit here.
function(quorvane_module target)
  cmake_parse_arguments(M "" "" "SOURCE_DIRS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(d ${M_SOURCE_DIRS})
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${d})
  endforeach()
  set(srcs)
  foreach(d ${dirs})
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h ${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  add_library(${target} STATIC ${srcs})
  # Includes name their module: <platform/Error.h>, <MVKit/MVLog.h>.
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
                             PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
endfunction()

# quorvane_tests(<module target> LABEL <label> [GUI] [LIBS lib...] [ENVIRONMENT k=v...])
# One GoogleTest program per module from tests/*.cpp; every test case is its
# own CTest test (own process), labelled with the module's label.
function(quorvane_tests target)
  if(NOT QUORVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI" "LABEL" "LIBS;ENVIRONMENT" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.h)
  if(NOT srcs)
    return()
  endif()
  set(exe ${target}_tests)
  add_executable(${exe} ${srcs})
  if(T_GUI)
    set(main quorvane_test_main_gui)
  else()
    set(main quorvane_test_main)
  endif()
  target_link_libraries(${exe} PRIVATE ${target} ${main} ${T_LIBS})
  target_compile_definitions(${exe} PRIVATE QV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 120
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QV_TESTING=1;${T_ENVIRONMENT}")
endfunction()

# quorvane_fuzz_target(<name> SOURCE <file> LABEL <label> LIBS lib...)
# A fuzz target: one source defining LLVMFuzzerTestOneInput (and, when it
# needs one, LLVMFuzzerInitialize). Its seed corpus, and every crash input
# fuzzing found, are the files of the module's tests/fuzz/<name>/.
# In a QUORVANE_FUZZ build (clang) it becomes a libFuzzer program,
# <build>/fuzz/<name>, which `./dev fuzz` runs. In the normal build it is
# linked with a replay main and CTest replays its corpus (test fuzz.<name>).
function(quorvane_fuzz_target name)
  cmake_parse_arguments(F "" "SOURCE;LABEL" "LIBS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/${name})
  if(QUORVANE_FUZZ)
    set(exe fuzz_${name})
    add_executable(${exe} ${F_SOURCE})
    target_link_libraries(${exe} PRIVATE ${F_LIBS} quorvane_fuzz_support)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${exe} PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${exe})
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name} ${corpus}\n")
  elseif(QUORVANE_TESTS)
    set(exe fuzz_replay_${name})
    add_executable(${exe} ${F_SOURCE})
    target_link_libraries(${exe} PRIVATE ${F_LIBS} quorvane_fuzz_replay)
    add_test(NAME fuzz.${name} COMMAND ${exe} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "${F_LABEL};fuzz" TIMEOUT 120)
  endif()
endfunction()
