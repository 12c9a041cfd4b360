# A Debian package for a system-wide installation: `cmake --build build --target package`
# makes build/vandrel_<version>_amd64.deb. Such a copy is upgraded by its package manager;
# its upgrade wizard only tells that a newer version exists.
include(GNUInstallDirs)
# apt removes it: the uninstaller is for the user-local installation.
install(TARGETS Vandrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/remote-settings.json
  ${CMAKE_SOURCE_DIR}/data/remote-settings.txt ${CMAKE_SOURCE_DIR}/data/vorp-keys.txt
  DESTINATION ${CMAKE_INSTALL_DATADIR}/vandrel)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/help DESTINATION ${CMAKE_INSTALL_DATADIR}/vandrel
  OPTIONAL)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vandrel.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Debian wants the change log and the manual page compressed, without time stamps.
foreach(page changelog Vandrel.1)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/${page} > ${CMAKE_BINARY_DIR}/packaging/${page}.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${page})
endforeach()
add_custom_target(vandrel_package_pages ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  ${CMAKE_BINARY_DIR}/packaging/Vandrel.1.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vandrel)
install(FILES ${CMAKE_BINARY_DIR}/packaging/Vandrel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vandrel)
set(CPACK_PACKAGE_VERSION ${VANDREL_VERSION})
set(CPACK_PACKAGE_CONTACT "Vandrel developers <contact@vandrel.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "peer-to-peer file sharing on the Gnutella network")
set(CPACK_PACKAGE_DESCRIPTION "Vandrel keeps standing searches on the Gnutella network,
downloads what they find from many sources at once, shares chosen directories
and talks to other Vandrel nodes over an enciphered overlay.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://vandrel.example.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

add_test(NAME DebianPackage COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-package.sh ${CMAKE_BINARY_DIR})
set_tests_properties(DebianPackage PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)
