# velmora_runs_targets(target dependency ...): `target` (a test program) runs
# or loads the listed programs and modules of the build, so building it
# builds them too. Only its link waits for them: add_dependencies would hold
# back its compiles as well, until every listed program is linked, which
# chained the heaviest compiles of the tree (the web host's, then its test's)
# one after the other.
function(velmora_runs_targets target)
  foreach(dependency ${ARGN})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:${dependency}>")
  endforeach()
endfunction()
