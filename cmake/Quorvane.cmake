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

# quorvane_path_definitions(<target> NAME=VALUE...)
# Definitions that carry absolute paths go only on the sources of the target
# that name them. On every source they would put the checkout's folder into
# each compile command, and a clone in another folder (CI's) would miss the
# compiler cache for all of them. Editing a source re-runs the scan.
function(quorvane_path_definitions target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  foreach(src ${srcs})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${srcdir})
    if(NOT path MATCHES "\\.(cpp|c)$" OR NOT EXISTS ${path})
      continue()
    endif()
    file(READ ${path} text)
    set(defs)
    foreach(def ${ARGN})
      string(REGEX REPLACE "=.*" "" name "${def}")
      string(FIND "${text}" "${name}" at)
      if(at GREATER -1)
        list(APPEND defs "${def}")
      endif()
    endforeach()
    if(defs)
      set_property(SOURCE ${path} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS ${defs})
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  endforeach()
endfunction()

# quorvane_tests(<module target> LABEL <label> [GUI] [DIRECTORY dir] [LIBS lib...] [ENVIRONMENT k=v...])
# One GoogleTest program per module from <dir>/tests/*.cpp (dir: the current
# source folder); every test case is its own CTest test (own process),
# labelled with the module's label. A module built from several folders
# calls it once per folder with DIRECTORY; the program is then named
# <target>_<folder>_tests.
function(quorvane_tests target)
  if(NOT QUORVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI" "LABEL;DIRECTORY" "LIBS" ${ARGN})
  if(T_DIRECTORY)
    get_filename_component(dir ${T_DIRECTORY} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(leaf ${dir} NAME)
    set(exe ${target}_${leaf}_tests)
  else()
    set(dir ${CMAKE_CURRENT_SOURCE_DIR})
    set(exe ${target}_tests)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/tests/*.cpp ${dir}/tests/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(${exe} ${srcs})
  if(T_GUI)
    set(main quorvane_test_main_gui)
  else()
    set(main quorvane_test_main)
  endif()
  target_link_libraries(${exe} PRIVATE ${target} ${main} ${T_LIBS})
  quorvane_path_definitions(${exe} QV_TEST_SOURCE_DIR="${dir}/tests")
  # The program's label, for what its tests keep in build/test-artifacts/<label>/.
  set(label_src ${CMAKE_CURRENT_BINARY_DIR}/${exe}_label.cpp)
  file(CONFIGURE OUTPUT ${label_src}
       CONTENT "namespace qv::test { const char* testLabel() { return \"${T_LABEL}\"; } }\n")
  target_sources(${exe} PRIVATE ${label_src})
  add_dependencies(${exe} quorvane_resource_files)
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 120
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  # A list here would be split into separate properties, so the test main
  # sets the rest of the test environment itself.
endfunction()

# The program's resource folder in the build tree, beside bin/ (MVBundle
# finds it from the program's folder; tests are pointed at it).
set(QUORVANE_RESOURCE_DIR ${PROJECT_BINARY_DIR}/share/quorvane)
# Copies every resource; each test program depends on it.
add_custom_target(quorvane_resource_files ALL)

# quorvane_resources(DIRECTORY <dir> [DESTINATION <sub-folder>] [EXCLUDE pattern...])
# Copies every file under dir (keeping sub-folders) into the program's
# resource folder, or into a sub-folder of it, at build time, and installs
# them under share/quorvane.
function(quorvane_resources)
  cmake_parse_arguments(R "" "DIRECTORY;DESTINATION" "EXCLUDE" ${ARGN})
  get_filename_component(src ${R_DIRECTORY} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(dest ${QUORVANE_RESOURCE_DIR})
  set(installDest share/quorvane)
  if(R_DESTINATION)
    set(dest ${dest}/${R_DESTINATION})
    set(installDest ${installDest}/${R_DESTINATION})
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE ${src} ${src}/*)
  set(outputs)
  foreach(f ${files})
    set(skip FALSE)
    foreach(pattern ${R_EXCLUDE})
      if(f MATCHES "${pattern}")
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
      continue()
    endif()
    add_custom_command(OUTPUT ${dest}/${f}
                       COMMAND ${CMAKE_COMMAND} -E copy ${src}/${f} ${dest}/${f}
                       DEPENDS ${src}/${f} VERBATIM)
    list(APPEND outputs ${dest}/${f})
    get_filename_component(sub ${f} DIRECTORY)
    install(FILES ${src}/${f} DESTINATION ${installDest}/${sub})
  endforeach()
  string(MAKE_C_IDENTIFIER "${dest}" id)
  add_custom_target(resources_${id} DEPENDS ${outputs})
  add_dependencies(quorvane_resource_files resources_${id})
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
