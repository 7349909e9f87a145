# The test of the build tree's package: examples/import-csv is configured and built against it
# as the README tells a library user, and imports examples/zr98-panels.csv; h5dump then lists
# each of its three materials with a representation.
#   cmake -DSOURCE=<top folder> -DBUILD=<build tree> -DWORK=<scratch folder> -DCXX=<compiler>
#         [-DLAUNCHER=<ccache>] -P check_package_example.cmake
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
run("configuring the example" ${CMAKE_COMMAND} -S ${SOURCE}/examples/import-csv -B ${WORK} -G Ninja
    -DKORVELT_DIR=${BUILD} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
run("building the example" ${CMAKE_COMMAND} --build ${WORK})
run("the import" ${WORK}/import-csv ${SOURCE}/examples/zr98-panels.csv ${WORK}/panels.axf)
run("h5dump" h5dump -n ${WORK}/panels.axf)
foreach(material IN ITEMS "Blue Gloss" "Grey Satin" "Red Gloss")
  string(FIND "${output}" "/com.orvane.Materials/${material}/com.orvane.Representations/0\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no representation of ${material} in the file:\n${output}")
  endif()
endforeach()
