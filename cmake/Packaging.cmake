# The Debian package: cpack -G DEB in a build folder writes crossfade_<version>_amd64.deb
# from the install rules (app/, cli/, dist/), with the libraries' packages as Depends.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME crossfade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The crossfade developers")
set(CROSSFADE_PACKAGE_MAINTAINER "The crossfade developers <crossfade@users.noreply.github.com>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${CROSSFADE_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cross-fade one BMP picture into another")
# The extended description: paragraphs as Debian's control file has them, one space before
# each line (CPack adds it) and "." for an empty line.
set(CPACK_PACKAGE_DESCRIPTION
"Crossfade reads two BMP pictures, crops them to their common size and shows
99 intermediate frames in its window, each a weighted blend of the two, so that
the first picture turns into the second. It can save every k-th frame as a BMP
file, break the colours up with a byte-wise blend of 16-bit pixels, and adjust
the contrast of the last frame. Pictures are chosen with picker buttons, by
dropping files onto the window, or from the file manager.
.
The command crossfade-frames renders the same frames without a window.")

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Everything a plain cmake --install lays out, and Debian's copyright file and changelog
# (the "debian" component, which is left out of a plain install).
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CROSSFADE_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the thumbnails and the layout need at run time, which no library link shows:
# the metafile converters (emf2svg-conv, wmf2svg), the fonts wmf2svg draws text with, and the
# fonts of the window's layout.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "emf2svg, libwmf-bin, fonts-urw-base35, fonts-liberation2")

include(CPack)
