# The Debian package of what `cmake --install` puts under /usr, made by
# CPack's DEB generator (scripts/build-deb runs it and checks the result).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${MP3_EDITOR_PACKAGE})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# <name>_<version>_<architecture>.deb, as apt and dpkg name packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "The MP3 Tag Editor developers <zarvinquell@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ID3v2 tag editor for one MP3 file at a time, in Russian")
# Below the summary, as CPack indents it for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A small editor, with a Russian interface, for the title, artist, album,
year, genre, lyrics and cover of an MP3 file, for tidying an old music
collection. Cyrillic that old Windows programs stored in their code page
is shown as the words it stands for and saved so that every player reads
it; before each save the file is copied beside itself as .backup.")

# The libraries the binary links, as dpkg-shlibdeps finds them; and what it
# loads by name, which no linker sees: Qt's WebP and TIFF readers for
# covers, and Qt's Russian texts for its dialogs. Fonts with the window's
# emoji and Arial's metrics are wanted, not needed.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, fonts-liberation")

# Debug information is most of the binary; stripped, it works the same.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
