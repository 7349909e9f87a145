# The tests of the package: examples/import-csv is configured and built as the README tells a
# library user, and imports examples/zr98-panels.csv; h5dump then lists each of its three
# materials with a representation. examples/read-axf then reads that file, decodes a material,
# fits the first panel of the CSV file and writes it to a file of its own. Against the build
# tree, both are then run into their failures: each must print its line and end with its code,
# and both must leave the output they could not replace as it was.
# Before them, a project that asks for the package's version must find it for its own major
# (VERSION, the project's) and must not for the next one.
#   cmake -DSOURCE=<top folder> -DBUILD=<build tree> -DWORK=<scratch folder> -DCXX=<compiler>
#         -DVERSION=<project version> [-DLAUNCHER=<ccache>] [-DINSTALL=ON] -P check_package_example.cmake
# Against the build tree's package by default (KORVELT_DIR); with INSTALL, the build tree is
# installed into WORK/prefix and the examples find the package there through CMAKE_PREFIX_PATH
# alone, and must load nothing from the build tree (their RUNPATH, the installed libraries'
# RUNPATH and what the loader resolves are checked).
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# Nothing the program or the libraries it loads name may lie in the build tree.
function(check_outside_build_tree program)
  file(GLOB libraries ${WORK}/prefix/lib/*.so)
  foreach(file IN LISTS program libraries)
    run("reading the dynamic section of ${file}" readelf -d ${file})
    string(FIND "${output}" "${BUILD}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} names the build tree:\n${output}")
    endif()
  endforeach()
  run("resolving the libraries of ${program}" ldd ${program})
  string(FIND "${output}" "${BUILD}/" at)
  if(NOT at EQUAL -1 OR output MATCHES "not found")
    message(FATAL_ERROR "${program} loads from the build tree or misses a library:\n${output}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK})
if(INSTALL)
  run("installing" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
  set(package -DCMAKE_PREFIX_PATH=${WORK}/prefix)
else()
  set(package -DKORVELT_DIR=${BUILD})
endif()

# The version asked for: the major with minor 0, and the next major, which no 1.x package takes.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
math(EXPR next "${major} + 1")
file(WRITE ${WORK}/version/CMakeLists.txt [=[
cmake_minimum_required(VERSION 3.25)
project(version CXX)
find_package(KORVELT ${ASKED} CONFIG REQUIRED)
message(STATUS "KORVELT ${KORVELT_VERSION} for ${ASKED}")
]=])
foreach(asked IN ITEMS ${major}.0 ${next}.0)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/version -B ${WORK}/version/build-${asked} -G Ninja ${package}
                          -DCMAKE_CXX_COMPILER=${CXX} -DASKED=${asked}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(asked STREQUAL "${major}.0")
    string(FIND "${output}" "KORVELT ${VERSION} for ${asked}\n" at)
    if(NOT result EQUAL 0 OR at EQUAL -1)
      message(FATAL_ERROR "find_package(KORVELT ${asked} CONFIG) did not find version ${VERSION} (${result}):\n${output}")
    endif()
  else()
    string(FIND "${output}" "compatible with requested version \"${asked}\"" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message(FATAL_ERROR "find_package(KORVELT ${asked} CONFIG) did not refuse version ${VERSION} (${result}):\n${output}")
    endif()
  endif()
endforeach()

foreach(example IN ITEMS import-csv read-axf)
  run("configuring ${example}" ${CMAKE_COMMAND} -S ${SOURCE}/examples/${example} -B ${WORK}/${example} -G Ninja
      ${package} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
  if(INSTALL)
    file(STRINGS ${WORK}/${example}/CMakeCache.txt found REGEX "^KORVELT_DIR:")
    if(NOT found STREQUAL "KORVELT_DIR:PATH=${WORK}/prefix/lib/cmake/KORVELT")
      message(FATAL_ERROR "${example} found the package elsewhere: ${found}")
    endif()
  endif()
  run("building ${example}" ${CMAKE_COMMAND} --build ${WORK}/${example})
  if(INSTALL)
    check_outside_build_tree(${WORK}/${example}/${example})
  endif()
endforeach()

# An import of the panels and its reading: h5dump lists each of the three materials with a
# representation, read-axf lists them and writes its fit, which h5dump lists in the new file.
function(check_import_and_reading csv axf fitted)
  run("the import of ${csv}" ${WORK}/import-csv/import-csv ${csv} ${axf})
  run("h5dump of ${axf}" h5dump -n ${axf})
  foreach(material IN ITEMS "Blue Gloss" "Grey Satin" "Red Gloss")
    string(FIND "${output}" "/com.orvane.Materials/${material}/com.orvane.Representations/0\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "no representation of ${material} in ${axf}:\n${output}")
    endif()
  endforeach()

  run("the reading of ${axf}" ${WORK}/read-axf/read-axf ${axf} ${csv} ${fitted})
  foreach(line IN ITEMS "material 0: Blue Gloss" "material 1: Grey Satin" "material 2: Red Gloss" "wrote Blue Gloss fit 45")
    string(FIND "${output}" "${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "read-axf did not print \"${line}\":\n${output}")
    endif()
  endforeach()
  run("h5dump of ${fitted}" h5dump -n ${fitted})
  string(FIND "${output}" "/com.orvane.Materials/Blue Gloss fit 45/com.orvane.Representations/0\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no fitted material in ${fitted}:\n${output}")
  endif()
endfunction()

check_import_and_reading(${SOURCE}/examples/zr98-panels.csv ${WORK}/panels.axf ${WORK}/fitted.axf)
# The example as a spreadsheet's "CSV UTF-8" export writes it, behind a byte-order mark: it
# imports and fits as the plain file does.
if(NOT INSTALL)
  run("writing the file with a byte-order mark"
      sh -c "printf '\\357\\273\\277' > '${WORK}/bom.csv' && cat '${SOURCE}/examples/zr98-panels.csv' >> '${WORK}/bom.csv'")
  check_import_and_reading(${WORK}/bom.csv ${WORK}/bom.axf ${WORK}/bom-fitted.axf)
endif()

# A failure: the exit code and a line of the output (standard error and the log included).
function(fails code line)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${line}\n" at)
  if(NOT result EQUAL code OR at EQUAL -1)
    string(JOIN " " command ${ARGN})
    message(FATAL_ERROR "${command}: exit code ${result} (expected ${code}) or no line \"${line}\":\n${output}")
  endif()
endfunction()

if(NOT INSTALL)
  set(import ${WORK}/import-csv/import-csv)
  set(read ${WORK}/read-axf/read-axf)
  set(csv ${SOURCE}/examples/zr98-panels.csv)
  file(WRITE ${WORK}/empty.csv "")
  file(WRITE ${WORK}/one-wavelength.csv "SampleName;MeasurementGeometry;400nm\nX;45as15;5\n")
  # Samples without readings (no wavelength column), and a sample of one geometry row.
  file(WRITE ${WORK}/nowave.csv "SampleName;MeasurementGeometry\nBlue Gloss;45as15\nBlue Gloss;45as25\n")
  file(WRITE ${WORK}/one-row.csv "SampleName;MeasurementGeometry;400nm;700nm\nBlue Gloss;45as15;5;6\n")
  file(WRITE ${WORK}/one-row-beside.csv
       "SampleName;MeasurementGeometry;400nm;700nm\nBlue Gloss;45as15;5;6\nBlue Gloss;45as25;3;4\nRed Gloss;45as15;5;6\n")
  set(noReading "${WORK}/nowave.csv holds no reading to fit; ${WORK}/keep.axf is left as it was")
  set(oneRow "Blue Gloss has one geometry row, and a multi-angle fit needs two or more")
  file(MAKE_DIRECTORY ${WORK}/folder.axf/inside)
  file(COPY_FILE ${WORK}/panels.axf ${WORK}/keep.axf)
  file(SHA256 ${WORK}/keep.axf kept)

  fails(2 "usage: import-csv IN.csv OUT.axf" ${import} ${csv})
  # An input mistyped, a folder, an empty file: the output is left as it was.
  fails(1 "${WORK}/zr98-panel.csv cannot be read: No such file or directory; ${WORK}/keep.axf is left as it was"
        ${import} ${WORK}/zr98-panel.csv ${WORK}/keep.axf)
  foreach(input IN ITEMS ${WORK}/empty.csv ${WORK}/folder.axf)
    fails(1 "${input} holds no sample to import; ${WORK}/keep.axf is left as it was" ${import} ${input} ${WORK}/keep.axf)
  endforeach()
  set(refused "Wavelength \"400nm\" in column 3 is the only one: a spectrum needs at least two wavelengths")
  fails(1 "${WORK}/one-wavelength.csv cannot be read: ${refused}; ${WORK}/keep.axf is left as it was"
        ${import} ${WORK}/one-wavelength.csv ${WORK}/keep.axf)
  # The fit says why in the log, the example names the input.
  fails(1 "ERROR: the BRDF fit has no reading to fit: 2 samples, none with a reading in the target colour space"
        ${import} ${WORK}/nowave.csv ${WORK}/keep.axf)
  fails(1 "${noReading}" ${import} ${WORK}/nowave.csv ${WORK}/keep.axf)
  fails(1 "${WORK}/one-row.csv holds no sample to import: ${oneRow}; ${WORK}/keep.axf is left as it was"
        ${import} ${WORK}/one-row.csv ${WORK}/keep.axf)
  fails(1 "refused Red Gloss: one geometry row, and a multi-angle fit needs two or more"
        ${import} ${WORK}/one-row-beside.csv ${WORK}/keep.axf)
  fails(1 "${noReading}" ${read} ${WORK}/panels.axf ${WORK}/nowave.csv ${WORK}/keep.axf)
  fails(1 "${WORK}/one-row.csv cannot be fitted: ${oneRow}" ${read} ${WORK}/panels.axf ${WORK}/one-row.csv ${WORK}/keep.axf)
  file(SHA256 ${WORK}/keep.axf now)
  if(NOT now STREQUAL kept OR EXISTS ${WORK}/keep.axf.partial)
    message(FATAL_ERROR "a failed import or fit changed ${WORK}/keep.axf or left ${WORK}/keep.axf.partial")
  endif()
  fails(1 "${WORK}/missing/out.axf.partial could not be written (see the log)" ${import} ${csv} ${WORK}/missing/out.axf)
  fails(1 "${WORK}/folder.axf could not be replaced: Is a directory" ${import} ${csv} ${WORK}/folder.axf)
  if(EXISTS ${WORK}/folder.axf.partial OR NOT EXISTS ${WORK}/folder.axf/inside)
    message(FATAL_ERROR "a failed replacement left ${WORK}/folder.axf.partial or changed ${WORK}/folder.axf")
  endif()

  fails(2 "usage: read-axf IN.axf IN.csv OUT.axf [MODEL]" ${read} ${WORK}/panels.axf ${csv})
  fails(2 "usage: read-axf IN.axf IN.csv OUT.axf [MODEL]: MODEL is a number, not 4x"
        ${read} ${WORK}/panels.axf ${csv} ${WORK}/x.axf 4x)
  fails(1 "${WORK}/missing.axf could not be opened (see the log)" ${read} ${WORK}/missing.axf ${csv} ${WORK}/x.axf)
  fails(1 "${WORK}/empty.csv holds no measurement" ${read} ${WORK}/panels.axf ${WORK}/empty.csv ${WORK}/x.axf)
  fails(1 "${WORK}/one-wavelength.csv cannot be read: ${refused}"
        ${read} ${WORK}/panels.axf ${WORK}/one-wavelength.csv ${WORK}/x.axf)
  fails(1 "the fit with model 29 failed: Unknown BRDF model or unsupported combination of BRDF model features!"
        ${read} ${WORK}/panels.axf ${csv} ${WORK}/x.axf 29)
  fails(1 "the fit with model 63 failed: Brdf must have sheen lobe." ${read} ${WORK}/panels.axf ${csv} ${WORK}/x.axf 63)
  # The fit is written beside its output and renamed over it: a write that fails leaves it as it was.
  fails(1 "${WORK}/missing/fitted.axf.partial could not be written (see the log); ${WORK}/missing/fitted.axf is left as it was"
        ${read} ${WORK}/panels.axf ${csv} ${WORK}/missing/fitted.axf)
  fails(1 "${WORK}/folder.axf could not be replaced: Is a directory" ${read} ${WORK}/panels.axf ${csv} ${WORK}/folder.axf)
  if(EXISTS ${WORK}/folder.axf.partial OR NOT EXISTS ${WORK}/folder.axf/inside)
    message(FATAL_ERROR "a failed replacement by read-axf left ${WORK}/folder.axf.partial or changed ${WORK}/folder.axf")
  endif()
endif()

if(INSTALL)
  file(REMOVE_RECURSE ${WORK})
endif()
