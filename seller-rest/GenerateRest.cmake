# quorvane_generate_rest(<target> [MODELS file...] [ENDPOINTS file...]
#                        [REGISTRY prefix...] [PREFIX_HEADERS PFX=include...])
# Generates the models of each .models file (<dir>/<Name>.models gives
# #include <dir/NameModels.h>), the operation classes of each .endpoints file
# (<dir/NameEndpoints.h>) and, for each prefix named under REGISTRY, the
# lookup of its model classes by name. Every file of a call may refer to the
# models of every .models file of the same call. Editing a schema or the
# generator regenerates.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUORVANE_REST_GENERATOR ${PROJECT_SOURCE_DIR}/tools/generate_rest.py CACHE INTERNAL "")
set(QUORVANE_REST_PYTHON ${Python3_EXECUTABLE} CACHE INTERNAL "")

function(quorvane_generate_rest target)
  cmake_parse_arguments(G "" "" "MODELS;ENDPOINTS;REGISTRY;PREFIX_HEADERS" ${ARGN})
  set(uses)
  set(model_files)
  foreach(schema ${G_MODELS})
    get_filename_component(abs ${schema} ABSOLUTE)
    get_filename_component(stem ${abs} NAME_WE)
    get_filename_component(sdir ${abs} DIRECTORY)
    file(RELATIVE_PATH reldir ${PROJECT_SOURCE_DIR} ${sdir})
    list(APPEND uses --uses ${abs}=${reldir}/${stem}Models.h)
    list(APPEND model_files ${abs})
  endforeach()
  set(prefix_args)
  foreach(p ${G_PREFIX_HEADERS})
    list(APPEND prefix_args --prefix-header ${p})
  endforeach()
  set(outputs)
  foreach(kind MODELS ENDPOINTS)
    if(kind STREQUAL "MODELS")
      set(mode models)
      set(suffix Models)
    else()
      set(mode endpoints)
      set(suffix Endpoints)
    endif()
    foreach(schema ${G_${kind}})
      get_filename_component(abs ${schema} ABSOLUTE)
      get_filename_component(stem ${abs} NAME_WE)
      get_filename_component(name ${abs} NAME)
      get_filename_component(sdir ${abs} DIRECTORY)
      file(RELATIVE_PATH reldir ${PROJECT_SOURCE_DIR} ${sdir})
      set(outdir ${PROJECT_BINARY_DIR}/${reldir})
      set(header ${outdir}/${stem}${suffix}.h)
      set(source ${outdir}/${stem}${suffix}.cpp)
      add_custom_command(
        OUTPUT ${header} ${source}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
        COMMAND ${QUORVANE_REST_PYTHON} ${QUORVANE_REST_GENERATOR} ${mode} ${abs}
                --header ${header} --source ${source} --include ${reldir}/${stem}${suffix}.h
                ${uses} ${prefix_args}
        DEPENDS ${abs} ${model_files} ${QUORVANE_REST_GENERATOR}
        COMMENT "Generating seller REST ${mode} from ${reldir}/${name}"
        VERBATIM)
      list(APPEND outputs ${header} ${source})
    endforeach()
  endforeach()
  foreach(prefix ${G_REGISTRY})
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_${prefix}ModelRegistry.cpp)
    add_custom_command(
      OUTPUT ${source}
      COMMAND ${QUORVANE_REST_PYTHON} ${QUORVANE_REST_GENERATOR} registry --prefix ${prefix}
              --source ${source} ${uses} ${prefix_args}
      DEPENDS ${model_files} ${QUORVANE_REST_GENERATOR}
      COMMENT "Generating the ${prefix} model registry"
      VERBATIM)
    list(APPEND outputs ${source})
  endforeach()
  target_sources(${target} PRIVATE ${outputs})
  set_source_files_properties(${outputs} PROPERTIES SKIP_AUTOMOC ON GENERATED ON)
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR})
endfunction()
