# Writes the export list (a .def file) of a Windows DLL that stands for a Linux library: the C functions
# of the library's dynamic symbol table. Its data (libobs's "obs") and C++ symbols are left out: nothing
# of ours may reach into them.
# Run as: cmake -DNM=nm -DLIBRARY=<the .so> -DDLL=<name.dll> -DOUTPUT=<the .def> -P ObsExportList.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../ReadDynamicSymbols.cmake")
lumivexa_read_dynamic_symbols("${NM}" "${LIBRARY}" lines)
set(functions)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ T ([A-Za-z_][A-Za-z0-9_]*)$")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^_Z")
      list(APPEND functions "${name}")
    endif()
  endif()
endforeach()
if(NOT functions)
  message(FATAL_ERROR "${LIBRARY} exports no C function")
endif()
list(SORT functions)
list(JOIN functions "\n  " listed)
file(WRITE "${OUTPUT}.new" "LIBRARY ${DLL}\nEXPORTS\n  ${listed}\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
