# Finds Python 3 (interpreter and development files) and pybind11 for the
# Python module. Debian's interpreter is preferred, for it sees Debian's
# numpy; Python3_EXECUTABLE chooses another. Without either the module is
# left out with a message.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module)
if(Python3_FOUND)
  find_package(pybind11 CONFIG)
endif()
if(NOT Python3_FOUND OR NOT pybind11_FOUND)
  message(STATUS "ratiolab: Python 3 development files or pybind11 not found, the Python module is not built")
else()
  find_package(Threads REQUIRED)
  message(STATUS "ratiolab: Python module for ${Python3_EXECUTABLE} (${Python3_VERSION})")
  add_subdirectory(python)
endif()
