# `make package`: one .deb with both programs and the desktop files, its run-time dependencies
# worked out from the binaries by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessivar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tessivar developers")
set(CPACK_PACKAGE_CONTACT "The Tessivar developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo folder backup, converting RAW files to DNG")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessivar walks a source folder and rebuilds the same tree under a destination folder:
camera RAW files become DNG files, converted by Adobe DNG Converter, while JPEG files,
XMP sidecars, DNG files and other media are copied. A state file makes the next run
work only on new or changed files. It has a desktop window (tessivar) and a command
line runner for scripts and cron (tessivar-cli).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TESSIVAR_HOMEPAGE})
# Opening files and folders from the window, and Qt's own texts in the window's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")

include(CPack)
