# Where the module and its texts go. Two layouts of the same files:
#
# - the per-user layout, the default install (component "user"): under a prefix such as
#   ~/.config/obs-studio/plugins/lumivexa-obs-plugin, bin/64bit/lumivexa-obs-plugin.so and data/locale/;
#   the tarball carries it;
# - the system layout of Debian's OBS (component "system", only installed when asked for, as the Debian
#   package does): <prefix>/lib/<multiarch>/obs-plugins/lumivexa-obs-plugin.so and
#   <prefix>/share/obs/obs-plugins/lumivexa-obs-plugin/locale/.

set(LUMIVEXA_PLUGIN_NAME lumivexa-obs-plugin)

install(
  TARGETS lumivexa-obs-plugin
  LIBRARY DESTINATION bin/64bit
  COMPONENT user)
install(
  DIRECTORY "${PROJECT_SOURCE_DIR}/data/locale"
  DESTINATION data
  COMPONENT user)

if(CMAKE_LIBRARY_ARCHITECTURE)
  set(LUMIVEXA_SYSTEM_MODULE_DIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/obs-plugins")
else()
  set(LUMIVEXA_SYSTEM_MODULE_DIR "lib/obs-plugins")
endif()
install(
  TARGETS lumivexa-obs-plugin
  LIBRARY DESTINATION "${LUMIVEXA_SYSTEM_MODULE_DIR}"
  COMPONENT system
  EXCLUDE_FROM_ALL)
install(
  DIRECTORY "${PROJECT_SOURCE_DIR}/data/locale"
  DESTINATION "share/obs/obs-plugins/${LUMIVEXA_PLUGIN_NAME}"
  COMPONENT system
  EXCLUDE_FROM_ALL)
