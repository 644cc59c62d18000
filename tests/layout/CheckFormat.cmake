# Fails when clang-format would change a C++ file of the project: every source is kept as the project's
# .clang-format writes it (tools/dev format rewrites them).
#
#   cmake -DSOURCE_DIR=<checkout> -DCLANG_FORMAT=<clang-format> -P CheckFormat.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format was not found; it is a package of the dev root (tools/devroot-packages.txt)")
endif()
set(sources "")
foreach(folder src tests bench fuzz tools)
  file(GLOB_RECURSE found "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.c")
  list(APPEND sources ${found})
endforeach()
list(SORT sources)
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror --style=file ${sources} RESULT_VARIABLE status
                ERROR_VARIABLE findings)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Files that clang-format would change (tools/dev format rewrites them):\n${findings}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files are formatted")
