# Fails when an include in src/ runs against the layout: the folders are layers, bottom to top as listed
# below, and each folder may include from itself and from the folders below it. Two layers see less than
# everything below them: the OBS adapter (obs) knows plain text and product records only, never the
# marketplace or a widget of ours, and what the dock does in OBS (components) includes no widget of ours.
# The module that OBS loads is at the top and nothing includes it.
#
#   cmake -DSOURCE_DIR=<src> -P CheckIncludeDirection.cmake

cmake_minimum_required(VERSION 3.25)

set(allowed_packages "")
set(allowed_common "")
set(allowed_service common packages)
set(allowed_account service common packages)
set(allowed_acquisition account service common packages)
set(allowed_previews acquisition account service common packages)
set(allowed_uikit previews acquisition account service common packages)
set(allowed_obs common packages)
set(allowed_components obs previews acquisition account service common packages)
set(allowed_panel components obs uikit previews acquisition account service common packages)
set(allowed_catalogue panel components obs uikit previews acquisition account service common packages)
set(allowed_quota catalogue panel components obs uikit previews acquisition account service common packages)
set(allowed_update quota catalogue panel components obs uikit previews acquisition account service common packages)
set(allowed_dock update quota catalogue panel components obs uikit previews acquisition account service common packages)
set(allowed_module dock update quota catalogue panel components obs uikit previews acquisition account service common packages)

file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(faults "")
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
    continue()
  endif()
  if(NOT DEFINED allowed_${folder})
    string(APPEND faults "\n  src/${folder}/ is not in the layout's list of folders")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
      if(NOT included MATCHES "^([a-z]+)/[^/]+$")
        string(APPEND faults "\n  src/${source}: \"${included}\" names no folder of src/")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      if(NOT target STREQUAL folder AND NOT target IN_LIST allowed_${folder})
        string(APPEND faults "\n  src/${source}: includes \"${included}\", but ${folder}/ may not include ${target}/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that run against the layout:${faults}")
endif()
message(STATUS "every include of src/ points down the layout")
