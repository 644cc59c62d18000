# Writes a source file with a body for every function of an export list (.def) that the stand-in does not
# implement: each one ends the program, naming itself.
# Run as: cmake -DDEF=<the .def> -DIMPLEMENTED=<name,name,...> -DOUTPUT=<the .cpp> -P UnimplementedEntries.cmake
file(STRINGS "${DEF}" lines)
string(REPLACE "," ";" implemented "${IMPLEMENTED}")
set(bodies "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" name)
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$" OR name STREQUAL "EXPORTS" OR name IN_LIST implemented)
    continue()
  endif()
  string(APPEND bodies "extern \"C\" void ${name}()\n{\n\tunimplemented(\"${name}\");\n}\n")
endforeach()
get_filename_component(dll "${DEF}" NAME_WE)
file(WRITE "${OUTPUT}.new"
     "// Made from ${DEF} at build time.\n#include <cstdio>\n#include <cstdlib>\n\nnamespace {\n"
     "[[noreturn]] void unimplemented(const char *name)\n{\n"
     "\tstd::fprintf(stderr, \"the tests' ${dll}.dll does not implement %s, which was called\\n\", name);\n"
     "\tstd::fflush(stderr);\n\tstd::abort();\n}\n}\n\n${bodies}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
