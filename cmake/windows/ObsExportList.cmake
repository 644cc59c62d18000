# Writes the export list (a .def file) of a Windows DLL that stands for a Linux library: the C functions
# of the library's dynamic symbol table. Its data (libobs's "obs") and C++ symbols are left out: nothing
# of ours may reach into them.
# Run as: cmake -DNM=nm -DLIBRARY=<the .so> -DDLL=<name.dll> -DOUTPUT=<the .def> -P ObsExportList.cmake
execute_process(
  COMMAND "${NM}" --dynamic --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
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
