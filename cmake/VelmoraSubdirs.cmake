# velmora_add_subdirectories(dir ...): adds each listed folder. A listed
# folder that is missing fails the configure, so a misspelt name cannot drop
# code from the build unnoticed.
macro(velmora_add_subdirectories)
  foreach(dir ${ARGN})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "velmora_add_subdirectories: ${CMAKE_CURRENT_SOURCE_DIR}/${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endmacro()
