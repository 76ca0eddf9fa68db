# Installs the build into a scratch prefix, builds the consumer against it with
# find_package(qrscan), and decodes the sample picture with it.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -P install_test.cmake
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(f include/qrscan/qrscan.h lib/pkgconfig/qrscan.pc lib/cmake/qrscan/qrscanConfig.cmake
          share/man/man1/qrscan.1 bin/qrscan)
  if(NOT EXISTS ${WORK_DIR}/prefix/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(STRINGS ${WORK_DIR}/prefix/lib/pkgconfig/qrscan.pc pc_version REGEX "^Version: ")
if(NOT pc_version STREQUAL "Version: ${VERSION}")
  message(FATAL_ERROR "qrscan.pc says '${pc_version}', the build ${VERSION}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/install/consumer
                        -B ${WORK_DIR}/build -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "find_package(qrscan) failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the consumer did not build")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer ${SOURCE_DIR}/examples/sample.png
                RESULT_VARIABLE rc OUTPUT_VARIABLE text)
if(NOT rc EQUAL 0 OR NOT text STREQUAL "Hello from qrscan! https://example.org/qrscan")
  message(FATAL_ERROR "the consumer decoded '${text}' (${rc})")
endif()
# The entries that take options and report a status.
execute_process(COMMAND ${WORK_DIR}/build/consumer --all ${SOURCE_DIR}/examples/sample.png
                RESULT_VARIABLE rc OUTPUT_VARIABLE text)
if(NOT rc EQUAL 0 OR NOT text STREQUAL "Hello from qrscan! https://example.org/qrscan\n")
  message(FATAL_ERROR "the consumer decoded all of '${text}' (${rc})")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer --status ${SOURCE_DIR}/tests/install/consumer/main.c
                RESULT_VARIABLE rc OUTPUT_VARIABLE text)
if(NOT rc EQUAL 2 OR NOT text STREQUAL "not a supported picture")
  message(FATAL_ERROR "the consumer's status of a C source: '${text}' (${rc})")
endif()
# Every kind of picture file under the names cameras and programs give,
# through the installed library's tolerant entry and the installed reader.
file(GLOB pictures ${SOURCE_DIR}/tests/data/pictures/*)
list(FILTER pictures EXCLUDE REGEX "README")
foreach(picture IN LISTS pictures)
  execute_process(COMMAND ${WORK_DIR}/build/consumer --tolerant ${picture}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text)
  if(NOT rc EQUAL 0 OR NOT text STREQUAL "File variant test")
    message(FATAL_ERROR "the consumer decoded '${text}' (${rc}) from ${picture}")
  endif()
  execute_process(COMMAND ${WORK_DIR}/prefix/bin/qrscan ${picture}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text)
  if(NOT rc EQUAL 0 OR NOT text STREQUAL "File variant test\n")
    message(FATAL_ERROR "the installed reader decoded '${text}' (${rc}) from ${picture}")
  endif()
endforeach()
