include(GNUInstallDirs)

# Results are pinned to the last bit: no contraction of a*b+c into a fused
# multiply-add, no fast-math, no host-specific instruction set.
# Calls into shared libraries (every exponential is one) go through the GOT
# without a PLT stub: one jump fewer a call, the same functions.
function(ratiolab_set_flags target)
  target_compile_options(${target} PRIVATE
    -ffp-contract=off
    $<$<CXX_COMPILER_ID:GNU,Clang>:-fno-plt>
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wpedantic>
    $<$<BOOL:${RATIOLAB_WARNINGS_AS_ERRORS}>:-Werror>)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
endfunction()
