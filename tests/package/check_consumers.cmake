# Proves that ratiolab::core can be consumed after `cmake --install` and
# through add_subdirectory. Run with cmake -P.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "command failed (${status}): ${ARGN}\n${out}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_consumer_output program)
  run(${program})
  if(NOT last_output MATCHES "^ratiolab consumer: 0\\.5 3\\.45327")
    message(FATAL_ERROR "unexpected consumer output: ${last_output}")
  endif()
endfunction()

# The library raises outside a closed form's domain: the consumer sees every
# call raise and ends normally (an ended process gives another status).
function(expect_domain_consumer_output program)
  run(${program})
  if(NOT last_output MATCHES "^domain consumer: all [0-9]+ calls raised")
    message(FATAL_ERROR "unexpected domain consumer output: ${last_output}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${RATIOLAB_BINARY_DIR} --prefix ${prefix})
# Only the public headers are installed, and only under the project's prefix.
foreach(internal sequence.hpp ratiolab/steps.hpp ratiolab/number_text.hpp ratiolab/parallel.hpp
    ratiolab/numerics ratiolab/cli)
  if(EXISTS ${prefix}/include/${internal})
    message(FATAL_ERROR "an internal header was installed: include/${internal}")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/include/ratiolab/sequence.hpp)
  message(FATAL_ERROR "the public header include/ratiolab/sequence.hpp was not installed")
endif()

run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${WORK_DIR}/installed -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/installed)
expect_consumer_output(${WORK_DIR}/installed/consumer)
expect_domain_consumer_output(${WORK_DIR}/installed/domain_consumer)

run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/consumer -B ${WORK_DIR}/subdirectory -G ${GENERATOR}
  -DRATIOLAB_SOURCE_DIR=${RATIOLAB_SOURCE_DIR} -DCMAKE_BUILD_TYPE=Release)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/subdirectory --target consumer domain_consumer)
expect_consumer_output(${WORK_DIR}/subdirectory/consumer)
expect_domain_consumer_output(${WORK_DIR}/subdirectory/domain_consumer)
message(STATUS "both consumers built and ran")
if(EXISTS ${WORK_DIR}/installed/certified_consumer)
  run(${WORK_DIR}/installed/certified_consumer)
  message(STATUS "the certified consumer built and ran")
endif()
