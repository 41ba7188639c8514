# velmora_runs_targets(target dependency ...): `target` (a test program) runs
# or loads the listed programs and modules of the build, so building it
# builds them first.
#
# Ninja knows every file the build makes, so there only the test's link
# waits for the listed targets' files: add_dependencies would hold back its
# compiles as well, until every listed program is linked, which chained the
# heaviest compiles of the tree (the web host's, then its test's) one after
# the other. The other generators know another folder's files only through
# its target, and build a target's dependencies before any of its own steps
# anyway, so there the dependency is on the targets.
function(velmora_runs_targets target)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    foreach(dependency ${ARGN})
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:${dependency}>")
    endforeach()
  else()
    add_dependencies(${target} ${ARGN})
  endif()
endfunction()
