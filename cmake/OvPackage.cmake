# The build tree as a CMake package, for programs outside the project: after a build,
#   find_package(KORVELT CONFIG REQUIRED PATHS /path/to/clone/build)
#   target_link_libraries(app PRIVATE KORVELT::processing-import-measurement-files)
# gives the libraries of the ov_library calls (KORVELT::<name>) with their headers (included by
# their path from the top folder) and everything they link. The libraries stay in the build tree;
# nothing is installed.

# Every library of the build system below `dir`, test-only ones left out.
function(_ov_package_libraries dir out_var)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED|OBJECT|INTERFACE)_LIBRARY$" AND NOT target MATCHES "test|log-capture")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    _ov_package_libraries(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

function(_ov_export_package)
  _ov_package_libraries(${PROJECT_SOURCE_DIR} libraries)
  export(TARGETS ${libraries} NAMESPACE KORVELT:: FILE ${PROJECT_BINARY_DIR}/KORVELTTargets.cmake)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/KORVELTConfig.cmake.in ${PROJECT_BINARY_DIR}/KORVELTConfig.cmake @ONLY)
endfunction()

if(NOT OV_FUZZ)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _ov_export_package)
  # The README's outside program, built against the package and run on the example measurement
  # (not in the sanitizer tree, whose libraries an outside program would have to link as such).
  if(OV_BUILD_TESTS AND NOT CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    add_test(NAME KORVELTPackage.ImportCsvExample
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${PROJECT_BINARY_DIR}
        -DWORK=${PROJECT_BINARY_DIR}/package-example -DCXX=${CMAKE_CXX_COMPILER} -DLAUNCHER=${CCACHE_PROGRAM}
        -P ${PROJECT_SOURCE_DIR}/cmake/check_package_example.cmake)
    set_tests_properties(KORVELTPackage.ImportCsvExample PROPERTIES TIMEOUT 300)
  endif()
endif()
