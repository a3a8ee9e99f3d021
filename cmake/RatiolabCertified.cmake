# Proven enclosures in ball arithmetic (Arb, from the install script), a
# library of its own so that ratiolab::core keeps no dependency; skipped,
# with its tests and benchmarks, when Arb is missing.
find_library(RATIOLAB_ARB_LIBRARY NAMES flint-arb)
find_library(RATIOLAB_FLINT_LIBRARY NAMES flint)
find_path(RATIOLAB_ARB_INCLUDE_DIR arb.h)
if(RATIOLAB_ARB_LIBRARY AND RATIOLAB_FLINT_LIBRARY AND RATIOLAB_ARB_INCLUDE_DIR)
  add_library(ratiolab_certified STATIC src/certified/certified.cpp src/certified/closed_forms.cpp
    src/certified/prover.cpp src/certified/tightening.cpp src/certified/bound_proof.cpp)
  target_sources(ratiolab_certified PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}/include FILES
    ${PROJECT_SOURCE_DIR}/include/ratiolab/certified.hpp
    ${PROJECT_SOURCE_DIR}/include/ratiolab/certified_closed_forms.hpp
    ${PROJECT_SOURCE_DIR}/include/ratiolab/certified_prover.hpp
    ${PROJECT_SOURCE_DIR}/include/ratiolab/tightening.hpp
    ${PROJECT_SOURCE_DIR}/include/ratiolab/bound_proof.hpp)
  add_library(ratiolab::certified ALIAS ratiolab_certified)
  # Linked by name, so that the exported target asks the consumer's linker
  # for the same system libraries rather than for this machine's paths.
  target_link_libraries(ratiolab_certified PUBLIC ratiolab::core PRIVATE flint-arb flint)
  target_include_directories(ratiolab_certified PRIVATE ${RATIOLAB_ARB_INCLUDE_DIR} ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(ratiolab_certified PROPERTIES
    EXPORT_NAME certified
    POSITION_INDEPENDENT_CODE ON)
  ratiolab_set_flags(ratiolab_certified)
else()
  message(STATUS "Arb not found: ratiolab::certified is not built (scripts/install-deps.sh installs it)")
endif()

if(TARGET ratiolab_certified AND RATIOLAB_INSTALL)
  install(TARGETS ratiolab_certified
    EXPORT ratiolab-targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS)
endif()
