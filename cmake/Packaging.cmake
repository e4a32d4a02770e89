# Installed desktop files, manual pages and the Debian package (make package).
include(GNUInstallDirs)

set(VORLANE_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/resources/desktop)
install(FILES ${VORLANE_DESKTOP_DIR}/vorlane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${VORLANE_DESKTOP_DIR}/vorlane.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
install(FILES ${VORLANE_DESKTOP_DIR}/org.vorlane.Vorlane.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# Found by the program through ../share/vorlane beside its bin/ folder.
install(FILES ${PROJECT_SOURCE_DIR}/styles/style.qss DESTINATION ${CMAKE_INSTALL_DATADIR}/vorlane/styles)

# Manual pages, compressed as Debian expects. vorlane-cli's page is made from its
# --help text, so that it always lists the commands the program has.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
find_program(HELP2MAN_EXECUTABLE help2man)
set(man_dir ${CMAKE_BINARY_DIR}/man)
add_custom_command(OUTPUT ${man_dir}/vorlane.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
    COMMAND ${GZIP_EXECUTABLE} -9n -c ${PROJECT_SOURCE_DIR}/docs/man/vorlane.1 > ${man_dir}/vorlane.1.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/vorlane.1
    VERBATIM)
set(man_pages ${man_dir}/vorlane.1.gz)
# Not from a sanitized build: its leak report at exit would fail the build.
if(HELP2MAN_EXECUTABLE AND NOT VORLANE_SANITIZE)
    add_custom_command(OUTPUT ${man_dir}/vorlane-cli.1.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            ${HELP2MAN_EXECUTABLE} --no-info --version-string=${PROJECT_VERSION}
            --name=arrange\ and\ search\ images\ by\ colour\ without\ a\ window
            --output=${man_dir}/vorlane-cli.1 $<TARGET_FILE:vorlane-cli>
        COMMAND ${GZIP_EXECUTABLE} -9nf ${man_dir}/vorlane-cli.1
        DEPENDS vorlane-cli
        VERBATIM)
    list(APPEND man_pages ${man_dir}/vorlane-cli.1.gz)
else()
    message(STATUS "No manual page for vorlane-cli (needs help2man and an unsanitized build)")
endif()
add_custom_target(vorlane_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence in Debian's machine-readable form and the change log, compressed
# as Debian expects of a native package.
set(VORLANE_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/resources/debian)
set(doc_dir ${CMAKE_BINARY_DIR}/doc)
add_custom_command(OUTPUT ${doc_dir}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${doc_dir}
    COMMAND ${GZIP_EXECUTABLE} -9n -c ${VORLANE_DEBIAN_DIR}/changelog > ${doc_dir}/changelog.gz
    DEPENDS ${VORLANE_DEBIAN_DIR}/changelog
    VERBATIM)
add_custom_target(vorlane_changelog ALL DEPENDS ${doc_dir}/changelog.gz)
install(FILES ${VORLANE_DEBIAN_DIR}/copyright ${doc_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorlane)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlane)
set(CPACK_PACKAGE_VENDOR "Vorlane developers")
set(CPACK_PACKAGE_CONTACT "Vorlane developers <developers@vorlane.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://vorlane.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "browse folders of images arranged by colour similarity")
# Debian shows each line of the long description as it stands: 80 columns at most.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vorlane shows every image of the chosen folders at once on one large zoomable\n"
    "map on which similar images lie next to each other, flat or as a sphere, or as\n"
    "a grid by name, date, size or similarity. It searches folders for images like\n"
    "examples, a sketch or chosen colours. It reads JPEG, PNG, GIF, TIFF, SVG, WebP,\n"
    "HEIC/HEIF, AVIF and JPEG XL, and converts camera raw files through dcraw.\n"
    "vorlane-cli runs the same engine without a window.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vorlane)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries (dpkg-shlibdeps); what they load
# at run time or run as a program is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dcraw")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins, qt6-svg-plugins, xdg-utils")
include(CPack)
