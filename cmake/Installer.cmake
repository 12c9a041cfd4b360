# The self-extracting installer Install_Vandrel of this build, and the one of the next
# version that the upgrade test installs over it.
file(GLOB_RECURSE installer_data CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*)
function(vandrel_installer target output version program all)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/make-installer.sh ${output} ${version}
      $<TARGET_FILE:${program}> $<TARGET_FILE:Uninstall_Vandrel> ${VANDREL_UPGRADE_KEYS}
      ${CMAKE_SOURCE_DIR}/data
    DEPENDS ${program} Uninstall_Vandrel ${CMAKE_SOURCE_DIR}/scripts/make-installer.sh
      ${CMAKE_SOURCE_DIR}/scripts/installer-header.sh ${VANDREL_UPGRADE_KEYS} ${installer_data}
    COMMENT "Installer ${output}"
    VERBATIM)
  add_custom_target(${target} ${all} DEPENDS ${output})
endfunction()

vandrel_installer(vandrel_installer ${CMAKE_BINARY_DIR}/bin/Install_Vandrel ${VANDREL_VERSION}
  Vandrel ALL)
vandrel_installer(vandrel_next_installer ${CMAKE_BINARY_DIR}/next/Install_Vandrel
  ${VANDREL_NEXT_VERSION} Vandrel_next "")
