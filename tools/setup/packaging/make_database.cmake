# Run by the install step of the package: builds the database file that the
# installation starts with (schema, seed rows and the demo inventory) in the
# payload. Variables: VELMORA_DB (the velmora-db program), SCRIPTS (db/),
# TARGET (the file to create).
get_filename_component(target_dir "${TARGET}" DIRECTORY)
file(MAKE_DIRECTORY "${target_dir}")
file(REMOVE "${TARGET}")
# A machine root of its own, so no installed settings (an AdminPassword)
# leak into the package.
set(root "${target_dir}/.make-database-root")
file(REMOVE_RECURSE "${root}")
file(MAKE_DIRECTORY "${root}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env VELMORA_ROOT=${root}
          ${VELMORA_DB} create --provider SQLite --connection ${TARGET} --scripts ${SCRIPTS} --demo
  RESULT_VARIABLE result)
file(REMOVE_RECURSE "${root}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "velmora-db could not create ${TARGET} (${result})")
endif()
file(CHMOD "${TARGET}" PERMISSIONS OWNER_READ OWNER_WRITE)
