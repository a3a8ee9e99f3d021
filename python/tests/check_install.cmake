# Installs the build into a scratch prefix and imports the package from there,
# away from the build tree: the installed files alone must make a working
# package. Run with -DBINARY_DIR, -DWORK_DIR, -DPYTHON, -DSITE_DIR.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${WORK_DIR}/prefix
  OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status})")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${WORK_DIR}/prefix/${SITE_DIR}
    ${PYTHON} -c "import ratiolab, os; assert ratiolab.__file__.startswith(os.environ['PYTHONPATH']), ratiolab.__file__; assert ratiolab.ytop(3.0) > 1; print(ratiolab.__file__)"
  WORKING_DIRECTORY ${WORK_DIR}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed package does not import (${status})")
endif()
foreach(file __init__.pyi py.typed)
  if(NOT EXISTS ${WORK_DIR}/prefix/${SITE_DIR}/ratiolab/${file})
    message(FATAL_ERROR "${file} is not installed")
  endif()
endforeach()
