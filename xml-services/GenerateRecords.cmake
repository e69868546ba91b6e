# quorvane_generate_records(<target> SCHEMA file...)
# Generates one header/source pair per schema file (one record family) into
# the build tree, beside the schema's path: <schema dir>/<Name>.records gives
# #include <schema dir/Name.h>. Editing a schema or the generator regenerates.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUORVANE_RECORD_GENERATOR ${PROJECT_SOURCE_DIR}/tools/generate_records.py CACHE INTERNAL "")
set(QUORVANE_RECORD_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")

function(quorvane_generate_records target)
  cmake_parse_arguments(G "" "" "SCHEMA" ${ARGN})
  foreach(schema ${G_SCHEMA})
    get_filename_component(abs ${schema} ABSOLUTE)
    get_filename_component(stem ${abs} NAME_WE)
    get_filename_component(sdir ${abs} DIRECTORY)
    file(RELATIVE_PATH reldir ${PROJECT_SOURCE_DIR} ${sdir})
    set(outdir ${PROJECT_BINARY_DIR}/${reldir})
    set(header ${outdir}/${stem}.h)
    set(source ${outdir}/${stem}.cpp)
    add_custom_command(
      OUTPUT ${header} ${source}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND ${QUORVANE_RECORD_PYTHON} ${QUORVANE_RECORD_GENERATOR}
              --header ${header} --source ${source} --include ${reldir}/${stem}.h ${abs}
      DEPENDS ${abs} ${QUORVANE_RECORD_GENERATOR}
      COMMENT "Generating records from ${reldir}/${stem}.records"
      VERBATIM)
    target_sources(${target} PRIVATE ${header} ${source})
    set_source_files_properties(${header} ${source} PROPERTIES SKIP_AUTOMOC ON GENERATED ON)
  endforeach()
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR})
endfunction()
