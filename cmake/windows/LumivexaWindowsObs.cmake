# libobs and the frontend API for the Windows test build (OBS::libobs, OBS::obs-frontend-api). Debian
# ships them for Linux only, so their import libraries are made at build time from the exports of the
# dev root's installed Linux libraries, under the DLL names of OBS for Windows. The headers are Debian's.
# What the tests load in the DLLs' place is the stand-in of tests/support/obs-standin/.
set(LUMIVEXA_OBS_LINUX_LIBRARY_DIR "/usr/lib/x86_64-linux-gnu"
    CACHE PATH "Folder of the Linux libobs whose exports the Windows import libraries name")
set(LUMIVEXA_OBS_INCLUDE_DIR "/usr/include/obs" CACHE PATH "Folder of libobs's headers")
find_program(LUMIVEXA_NM NAMES nm REQUIRED)
find_program(LUMIVEXA_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)

set(import_dir "${PROJECT_BINARY_DIR}/obs-import")
set(import_outputs)

# lumivexa_obs_import_library(LINUX-LIBRARY DLL-NAME): the export list DLL-NAME.def (kept for the
# stand-in) and the import library libDLL-NAME.dll.a; their paths go into LUMIVEXA_<DLL-NAME>_DEF and
# LUMIVEXA_<DLL-NAME>_IMPORT_LIBRARY.
function(lumivexa_obs_import_library library dll)
  get_filename_component(linux_library "${LUMIVEXA_OBS_LINUX_LIBRARY_DIR}/${library}" REALPATH)
  if(NOT EXISTS "${linux_library}")
    message(FATAL_ERROR "no ${library} in ${LUMIVEXA_OBS_LINUX_LIBRARY_DIR} to take the exports of ${dll}.dll from")
  endif()
  set(def "${import_dir}/${dll}.def")
  set(import_library "${import_dir}/lib${dll}.dll.a")
  add_custom_command(
    OUTPUT "${def}" "${import_library}"
    COMMAND "${CMAKE_COMMAND}" -DNM=${LUMIVEXA_NM} -DLIBRARY=${linux_library} -DDLL=${dll}.dll -DOUTPUT=${def} -P
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ObsExportList.cmake"
    COMMAND "${LUMIVEXA_DLLTOOL}" --input-def "${def}" --dllname "${dll}.dll" --output-lib "${import_library}"
    DEPENDS "${linux_library}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ObsExportList.cmake"
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../ReadDynamicSymbols.cmake"
    COMMENT "Making the import library of ${dll}.dll from the exports of ${library}"
    VERBATIM)
  string(TOUPPER "${dll}" name)
  string(REPLACE "-" "_" name "${name}")
  set(LUMIVEXA_${name}_DEF "${def}" PARENT_SCOPE)
  set(LUMIVEXA_${name}_IMPORT_LIBRARY "${import_library}" PARENT_SCOPE)
  set(import_outputs ${import_outputs} "${def}" "${import_library}" PARENT_SCOPE)
endfunction()

lumivexa_obs_import_library(libobs.so obs)
lumivexa_obs_import_library(libobs-frontend-api.so obs-frontend-api)
add_custom_target(lumivexa-obs-import-libraries DEPENDS ${import_outputs})

add_library(lumivexa-obs-headers INTERFACE)
target_include_directories(lumivexa-obs-headers SYSTEM INTERFACE "${LUMIVEXA_OBS_INCLUDE_DIR}")

add_library(lumivexa-windows-libobs INTERFACE)
target_link_libraries(lumivexa-windows-libobs INTERFACE lumivexa-obs-headers "${LUMIVEXA_OBS_IMPORT_LIBRARY}")
add_dependencies(lumivexa-windows-libobs lumivexa-obs-import-libraries)
add_library(OBS::libobs ALIAS lumivexa-windows-libobs)

add_library(lumivexa-windows-obs-frontend-api INTERFACE)
target_link_libraries(lumivexa-windows-obs-frontend-api INTERFACE lumivexa-windows-libobs
                                                                  "${LUMIVEXA_OBS_FRONTEND_API_IMPORT_LIBRARY}")
add_library(OBS::obs-frontend-api ALIAS lumivexa-windows-obs-frontend-api)
