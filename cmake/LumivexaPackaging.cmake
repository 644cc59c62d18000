# What `cpack` makes from a build (tools/dev package): a Debian package of the system layout and a
# tarball of the per-user layout (see LumivexaInstall.cmake). Both are reproducible when
# SOURCE_DATE_EPOCH is set and the build was made with LUMIVEXA_REPRODUCIBLE.

set(CPACK_PACKAGE_NAME "${LUMIVEXA_PLUGIN_NAME}")
set(CPACK_PACKAGE_VENDOR "Lumivexa")
set(CPACK_PACKAGE_CONTACT "Lumivexa <plugins@lumivexa.test>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Lumivexa marketplace dock for OBS Studio")
set(CPACK_PACKAGE_DESCRIPTION
    "A dock in which a streamer signs in to the Lumivexa marketplace, browses the stream designs the account\n holds and adds their components into OBS Studio or saves them to disk. Persian and English.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build.*/;/\\\\.git/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_THREADS 1)

# Debian: only the system component, in one package named after the plug-in.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# libobs, the frontend API, Qt 6 and the rest come from the module's own links (dpkg-shlibdeps). The
# product archives are read with a private class of Qt Core, so the module fits one Qt version only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "obs-studio (>= 31.1), qt6-base-private-abi (= ${Qt6Core_VERSION})")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${LUMIVEXA_SERVICE_HOST}/")

# The tarball: lumivexa-obs-plugin/bin/64bit/... and lumivexa-obs-plugin/data/..., to unpack into OBS's
# per-user plug-in folder.
set(CPACK_ARCHIVE_FILE_NAME "${LUMIVEXA_PLUGIN_NAME}-${PROJECT_VERSION}-linux-x86_64")

set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/LumivexaCPackGenerator.cmake")
include(CPack)
