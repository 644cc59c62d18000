# lumivexa_read_dynamic_symbols(NM LIBRARY OUT [NM-OPTION...]): the lines that nm prints for the defined
# dynamic symbols of an ELF library, as a list in OUT; the script stops when nm cannot read it.
function(lumivexa_read_dynamic_symbols nm library out)
  execute_process(
    COMMAND "${nm}" --dynamic --defined-only ${ARGN} "${library}"
    OUTPUT_VARIABLE symbols
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm could not read ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  list(REMOVE_ITEM lines "")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
