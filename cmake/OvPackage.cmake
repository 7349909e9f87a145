# The build tree as a CMake package, for programs outside the project: after a build,
#   find_package(KORVELT CONFIG REQUIRED PATHS /path/to/clone/build)
#   target_link_libraries(app PRIVATE KORVELT::processing-import-measurement-files)
# gives the libraries of the ov_library calls (KORVELT::<name>) with their headers (included by
# their path from the top folder) and everything they link. The libraries stay in the build tree.
# `cmake --install build --prefix DIR` installs the same package (libraries in DIR/lib, headers
# in DIR/include by the same paths, the package in DIR/lib/cmake/KORVELT), found with
# CMAKE_PREFIX_PATH=DIR; the installed libraries find each other beside themselves, never in the
# build tree.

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

# The folders of the libraries' sources, each below no other of them: their headers are the
# public ones (tests, benchmarks and fuzz targets left out).
function(_ov_install_headers libraries)
  set(folders)
  foreach(target IN LISTS libraries)
    get_target_property(folder ${target} SOURCE_DIR)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    set(inner OFF)
    foreach(other IN LISTS folders)
      string(FIND "${folder}" "${other}/" at)
      if(at EQUAL 0)
        set(inner ON)
      endif()
    endforeach()
    if(NOT inner)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
      install(DIRECTORY ${folder}/ DESTINATION include/${rel}
        FILES_MATCHING PATTERN "*.h"
        PATTERN tests EXCLUDE PATTERN bench EXCLUDE PATTERN fuzz EXCLUDE)
    endif()
  endforeach()
  install(FILES ${PROJECT_BINARY_DIR}/generated/ov_version.h DESTINATION include)
endfunction()

function(_ov_export_package)
  _ov_package_libraries(${PROJECT_SOURCE_DIR} libraries)
  export(TARGETS ${libraries} NAMESPACE KORVELT:: FILE ${PROJECT_BINARY_DIR}/KORVELTTargets.cmake)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/KORVELTConfig.cmake.in ${PROJECT_BINARY_DIR}/KORVELTConfig.cmake @ONLY)
  # find_package(KORVELT 1.0 CONFIG) takes any 1.x at or above 1.0, and no other major.
  include(CMakePackageConfigHelpers)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/KORVELTConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)

  # The build tree's path stays out of the installed libraries: they load each other from
  # their own folder.
  set_target_properties(${libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${libraries} EXPORT KORVELTTargets
    LIBRARY DESTINATION lib ARCHIVE DESTINATION lib RUNTIME DESTINATION bin
    OBJECTS DESTINATION lib/objects INCLUDES DESTINATION include)
  install(EXPORT KORVELTTargets NAMESPACE KORVELT:: DESTINATION lib/cmake/KORVELT)
  install(FILES ${PROJECT_BINARY_DIR}/KORVELTConfig.cmake ${PROJECT_BINARY_DIR}/KORVELTConfigVersion.cmake
    DESTINATION lib/cmake/KORVELT)
  _ov_install_headers("${libraries}")
endfunction()

if(NOT OV_FUZZ)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _ov_export_package)
  # The README's outside programs, built against the package and run on the example measurement
  # (not in the sanitizer tree, whose libraries an outside program would have to link as such).
  if(OV_BUILD_TESTS AND NOT CMAKE_BUILD_TYPE STREQUAL "Sanitize")
    # The installed package's test works outside the build tree, in a folder of its own.
    string(SHA1 _ov_tree "${PROJECT_BINARY_DIR}")
    string(SUBSTRING "${_ov_tree}" 0 12 _ov_tree)
    set(_ov_temporary /tmp)
    if(DEFINED ENV{TMPDIR})
      set(_ov_temporary $ENV{TMPDIR})
    endif()
    set(OV_PACKAGE_INSTALL_WORK ${_ov_temporary}/korvelt-installed-examples-${_ov_tree})
    add_test(NAME KORVELTPackage.BuildTreeExamples
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${PROJECT_BINARY_DIR}
        -DWORK=${PROJECT_BINARY_DIR}/package-example -DCXX=${CMAKE_CXX_COMPILER} -DLAUNCHER=${CCACHE_PROGRAM}
        -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/check_package_example.cmake)
    set_tests_properties(KORVELTPackage.BuildTreeExamples PROPERTIES TIMEOUT 300)
    # The same from an installed package, in a folder outside the build tree.
    add_test(NAME KORVELTPackage.InstalledExamples
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${PROJECT_BINARY_DIR}
        -DWORK=${OV_PACKAGE_INSTALL_WORK} -DCXX=${CMAKE_CXX_COMPILER} -DLAUNCHER=${CCACHE_PROGRAM} -DINSTALL=ON
        -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/check_package_example.cmake)
    set_tests_properties(KORVELTPackage.InstalledExamples PROPERTIES TIMEOUT 300)
  endif()
endif()
