# quorvane_library(<target> [SOURCES_DIRS dir...] LIBS lib...)
# One of our libraries, linked into the programs that use it (a static
# library; for a part loaded at run time see quorvane_loaded_module). Its
# sources are the .cpp/.h files of its folder (and of the listed
# sub-folders), so adding a file needs no edit here.
function(quorvane_library target)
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

# quorvane_tests(<module target> LABEL <label> [GUI] [WINDOW] [DIRECTORY dir] [LIBS lib...] [ENVIRONMENT k=v...])
# WINDOW: tests of the window's parts; a transfer on the main thread fails
# the running test (the program's main-thread network guard, on throughout).
# One GoogleTest program per module from <dir>/tests/*.cpp (dir: the current
# source folder); every test case is its own CTest test (own process),
# labelled with the module's label. A module built from several folders
# calls it once per folder with DIRECTORY; the program is then named
# <target>_<folder>_tests.
function(quorvane_tests target)
  if(NOT QUORVANE_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI;WINDOW" "LABEL;DIRECTORY" "LIBS" ${ARGN})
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
  quorvane_test_process_state(${exe})
  # The program's label, for what its tests keep in build/test-artifacts/<label>/.
  set(label_src ${CMAKE_CURRENT_BINARY_DIR}/${exe}_label.cpp)
  if(T_WINDOW)
    set(window_guard true)
  else()
    set(window_guard false)
  endif()
  file(CONFIGURE OUTPUT ${label_src}
       CONTENT "namespace qv::test { const char* testLabel() { return \"${T_LABEL}\"; }\nbool guardsMainThreadNetwork() { return ${window_guard}; } }\n")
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

# quorvane_test_process_state(<test program>)
# Adds testing/ProcessState.cpp, which returns the process-wide stores and
# service slots to their start state before each test, compiled for the
# layers the program links (QV_TEST_LINKS_<target>=1 for each). Done at the
# end of the configure step, once every target exists (testing/ comes before
# the modules its libraries link).
function(quorvane_test_process_state exe)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _quorvane_test_process_state [[${exe}]])")
endfunction()

function(_quorvane_test_process_state exe)
  get_target_property(todo ${exe} LINK_LIBRARIES)
  set(seen)
  while(todo)
    list(POP_FRONT todo t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t IN_LIST seen OR t MATCHES "::|\\$<" OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(ilinks ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l ${links} ${ilinks})
      if(l AND NOT l MATCHES "-NOTFOUND$")
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(defs)
  foreach(t ${seen})
    string(MAKE_C_IDENTIFIER "${t}" id)
    list(APPEND defs QV_TEST_LINKS_${id}=1)
  endforeach()
  # A file per program: the same code compiles for different layers.
  set(copy ${PROJECT_BINARY_DIR}/process-state/${exe}.cpp)
  file(CONFIGURE OUTPUT ${copy} CONTENT "#include <testing/ProcessState.cpp>\n")
  target_sources(${exe} PRIVATE ${copy})
  set_source_files_properties(${copy} TARGET_DIRECTORY ${exe} PROPERTIES COMPILE_DEFINITIONS "${defs}")
endfunction()

# Where the Debian package keeps the program modules (the program looks there
# too, beside lib/quorvane).
set(QUORVANE_PACKAGE_MODULE_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/quorvane)
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
  set(QUORVANE_PACKAGE_MODULE_DIR lib/quorvane)
endif()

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

# quorvane_loaded_module(<target> SOURCES ... LIBS ...)
# A part of the program kept in a shared library of its own (not linked),
# lib/quorvane/<target>.so, that the program loads at first use
# (qv::ProgramModule), so the large libraries it links load only then. It
# holds only its own sources: our classes it uses it takes from the program
# that loads it, and quorvane_finish_loaded_modules() makes every program
# carry them (and builds the module first). Its LIBS are libraries of the
# system; its USES are our targets, whose headers it includes but which are
# never linked in, or their classes would be twice in the process. Tests
# that call its classes link it like any library, and with it the USES.
function(quorvane_loaded_module target)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS;USES" ${ARGN})
  add_library(${target} SHARED ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  foreach(used ${M_USES})
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${used},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${used},INTERFACE_COMPILE_DEFINITIONS>)
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_LIBS})
  # A program that links the module itself (its tests) links what the module
  # takes from it too.
  target_link_libraries(${target} INTERFACE ${M_USES})
  set_target_properties(${target} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/quorvane)
  # An installed copy keeps them in lib/quorvane beside bin, as the build
  # tree does. The Debian package puts them under the architecture's library
  # folder instead: a folder right under /usr/lib makes CPack call ldconfig
  # for them, which a private folder has no use for.
  install(TARGETS ${target} LIBRARY DESTINATION lib/quorvane COMPONENT folder)
  install(TARGETS ${target} LIBRARY DESTINATION ${QUORVANE_PACKAGE_MODULE_DIR} COMPONENT debian EXCLUDE_FROM_ALL)
  set(list ${PROJECT_BINARY_DIR}/lib/quorvane/${target}.symbols)
  set(exports ${PROJECT_BINARY_DIR}/lib/quorvane/${target}.exports)
  add_custom_command(OUTPUT ${list} ${exports}
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/module-symbols.sh $<TARGET_FILE:${target}> ${list} ${exports}
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/module-symbols.sh
    COMMENT "Listing what ${target} takes from the program" VERBATIM)
  add_custom_target(${target}_symbols DEPENDS ${list} ${exports})
  set_property(GLOBAL APPEND PROPERTY QUORVANE_LOADED_MODULES ${target})
endfunction()

function(quorvane_collect_executables dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    quorvane_collect_executables(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every program of the build may load the program modules (the application,
# its tests, the benchmarks): each is linked with the list of our symbols the
# modules take from it, so a module never misses one at load, and exports
# those and no others (a program exporting all its symbols makes every
# library's symbol lookups at start search its table too). Symbols of
# libraries a program does not link stay undefined there without harm.
function(quorvane_finish_loaded_modules)
  get_property(modules GLOBAL PROPERTY QUORVANE_LOADED_MODULES)
  quorvane_collect_executables(${PROJECT_SOURCE_DIR} programs)
  foreach(program ${programs})
    set_target_properties(${program} PROPERTIES ENABLE_EXPORTS OFF)
    foreach(module ${modules})
      set(list ${PROJECT_BINARY_DIR}/lib/quorvane/${module}.symbols)
      set(exports ${PROJECT_BINARY_DIR}/lib/quorvane/${module}.exports)
      add_dependencies(${program} ${module}_symbols)
      target_link_options(${program} PRIVATE ${list} "LINKER:--dynamic-list=${exports}")
      set_property(TARGET ${program} APPEND PROPERTY LINK_DEPENDS ${list} ${exports})
    endforeach()
  endforeach()
endfunction()
