# Install rules and the Debian package of the desktop program.
#   cmake --install build --prefix P     (DESTDIR honoured)
#   P/bin/quandrel                       the program
#   P/share/quandrel/examples/           the example files; the program finds them as ../share/quandrel
#                                        from its own folder, so an installed tree can be moved
#   P/share/applications/ID.desktop, P/share/icons/hicolor/NxN/apps/ID.png, P/share/metainfo/ID.metainfo.xml
# Names and texts come from config/app.json. `cpack -G DEB` in the build folder writes the package.
file(READ ${CMAKE_SOURCE_DIR}/config/app.json qd_app_json)
string(JSON QD_PRODUCT GET "${qd_app_json}" productName)
string(JSON QD_VERSION GET "${qd_app_json}" version)
string(JSON QD_IDENTIFIER GET "${qd_app_json}" identifier)
string(JSON QD_PACKAGE GET "${qd_app_json}" packageName)
string(JSON QD_DESCRIPTION GET "${qd_app_json}" description)
string(JSON QD_WEBSITE GET "${qd_app_json}" website)
set(QD_ENGLISH_NAME "Quandrel")
# The description reads "衡镜 - <summary>"; the summary is the part after the product name.
string(REGEX REPLACE "^.* - " "" QD_SUMMARY "${QD_DESCRIPTION}")
set(QD_RELEASE_DATE "2026-12-16")
set(QD_CHANGELOG_DATE "Wed, 16 Dec 2026 00:00:00 +0000")
set(QD_MAINTAINER "Quandrel developers <developers@quandrel.example>")

set(qd_pkg_out ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/config/packaging/desktop.in ${qd_pkg_out}/${QD_IDENTIFIER}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/config/packaging/metainfo.xml.in ${qd_pkg_out}/${QD_IDENTIFIER}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/config/packaging/changelog.in ${qd_pkg_out}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/config/packaging/quandrel.1.in ${qd_pkg_out}/${QD_PACKAGE}.1 @ONLY)
# Debian keeps changelogs and manual pages compressed, without a time stamp in the gzip header.
find_program(QD_GZIP gzip REQUIRED)
foreach(doc changelog ${QD_PACKAGE}.1)
  add_custom_command(OUTPUT ${qd_pkg_out}/${doc}.gz
    COMMAND ${QD_GZIP} -9nc ${qd_pkg_out}/${doc} > ${qd_pkg_out}/${doc}.gz
    DEPENDS ${qd_pkg_out}/${doc} VERBATIM)
endforeach()
add_custom_target(qd_packaging_files ALL DEPENDS ${qd_pkg_out}/changelog.gz ${qd_pkg_out}/${QD_PACKAGE}.1.gz)

install(TARGETS quandrel RUNTIME DESTINATION bin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION share/${QD_PACKAGE}/examples
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        FILES_MATCHING PATTERN "*.xlsx" PATTERN "*.docx")
install(FILES ${qd_pkg_out}/${QD_IDENTIFIER}.desktop DESTINATION share/applications)
install(FILES ${qd_pkg_out}/${QD_IDENTIFIER}.metainfo.xml DESTINATION share/metainfo)
foreach(size 32x32 128x128)
  install(FILES ${CMAKE_SOURCE_DIR}/config/icons/${size}.png DESTINATION share/icons/hicolor/${size}/apps
          RENAME ${QD_IDENTIFIER}.png)
endforeach()
install(FILES ${qd_pkg_out}/${QD_PACKAGE}.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_SOURCE_DIR}/config/packaging/copyright ${qd_pkg_out}/changelog.gz
        DESTINATION share/doc/${QD_PACKAGE})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QD_PACKAGE})
set(CPACK_PACKAGE_VERSION ${QD_VERSION})
set(CPACK_PACKAGE_VENDOR "Larkspire")
set(CPACK_PACKAGE_CONTACT "${QD_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "workbench for comparing and combining local files")
set(CPACK_PACKAGE_DESCRIPTION
"Quandrel (${QD_PRODUCT}) compares and combines local spreadsheets and documents:
an Excel comparison by position, primary key or column-value sets, a table
association tool that joins a main table with source tables, a text comparison
that keeps encodings, byte-order marks and line endings, and a Word comparison
with a layout preview. Everything runs on this computer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The C library's translations give system error texts in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, libc-l10n")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QD_WEBSITE})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)
