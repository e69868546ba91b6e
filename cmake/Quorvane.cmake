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
