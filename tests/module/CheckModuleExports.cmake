# Fails unless the module's dynamic symbol table exports exactly the seven entry points OBS calls.
# Run as: cmake -DMODULE=<path of the module> -P CheckModuleExports.cmake
set(expected
    obs_module_free_locale
    obs_module_get_string
    obs_module_load
    obs_module_set_locale
    obs_module_set_pointer
    obs_module_unload
    obs_module_ver)

execute_process(
  COMMAND nm --dynamic --defined-only --format=just-symbols "${MODULE}"
  OUTPUT_VARIABLE symbols
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" exported "${symbols}")
list(REMOVE_ITEM exported "")
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "the module exports\n  ${exported}\ninstead of\n  ${expected}")
endif()
list(LENGTH exported count)
message(STATUS "the module exports exactly its ${count} entry points")
