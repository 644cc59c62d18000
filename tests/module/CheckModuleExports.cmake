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

include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/ReadDynamicSymbols.cmake")
lumivexa_read_dynamic_symbols(nm "${MODULE}" exported --format=just-symbols)
list(SORT exported)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "the module exports\n  ${exported}\ninstead of\n  ${expected}")
endif()
list(LENGTH exported count)
message(STATUS "the module exports exactly its ${count} entry points")
