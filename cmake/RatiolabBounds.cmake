# Proven lower bounds on consistency: the LP solved by CLP (Debian's
# coinor-libclp-dev), proven by the certified enclosures; a library of its
# own so that ratiolab::core keeps no dependency, skipped when CLP or Arb is
# missing.
find_path(RATIOLAB_CLP_INCLUDE_DIR ClpSimplex.hpp PATH_SUFFIXES coin)
find_library(RATIOLAB_CLP_LIBRARY NAMES Clp)
find_library(RATIOLAB_COINUTILS_LIBRARY NAMES CoinUtils)
if(TARGET ratiolab_certified AND RATIOLAB_CLP_INCLUDE_DIR AND RATIOLAB_CLP_LIBRARY
    AND RATIOLAB_COINUTILS_LIBRARY)
  add_library(ratiolab_bounds STATIC
    src/bounds/bound_lp.cpp
    src/bounds/consistency_bound.cpp
    src/bounds/known_consistency.cpp
    src/requests/bound_request.cpp
  )
  target_sources(ratiolab_bounds PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR}/include FILES
    ${PROJECT_SOURCE_DIR}/include/ratiolab/consistency_bound.hpp
    ${PROJECT_SOURCE_DIR}/include/ratiolab/known_consistency.hpp
    ${PROJECT_SOURCE_DIR}/include/ratiolab/bound_request.hpp)
  add_library(ratiolab::bounds ALIAS ratiolab_bounds)
  # Linked by name, as the certified library links Arb.
  target_link_libraries(ratiolab_bounds PUBLIC ratiolab::core ratiolab::certified
    PRIVATE Clp CoinUtils)
  target_include_directories(ratiolab_bounds PRIVATE ${RATIOLAB_CLP_INCLUDE_DIR} ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(ratiolab_bounds PROPERTIES
    EXPORT_NAME bounds
    POSITION_INDEPENDENT_CODE ON)
  ratiolab_set_flags(ratiolab_bounds)
  if(RATIOLAB_INSTALL)
    install(TARGETS ratiolab_bounds
      EXPORT ratiolab-targets
      ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
      FILE_SET HEADERS)
  endif()
else()
  message(STATUS "CLP or Arb not found: ratiolab::bounds is not built (scripts/install-deps.sh installs them)")
endif()
