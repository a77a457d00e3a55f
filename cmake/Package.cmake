# The Debian package (`cmake --build build --target package`): the app with deno and
# preload.ts in /usr/lib/mavlin, a `mavlin` command on PATH, a desktop entry, the icons in
# the hicolor theme, and the installer-kind marker written as "DEB" in the packaged copy only
# (a plain `cmake --install` leaves it unmarked).

include(GNUInstallDirs)

set(MAVLIN_PACKAGE_DIR lib/mavlin)
install(TARGETS mavlin RUNTIME DESTINATION ${MAVLIN_PACKAGE_DIR})
install(PROGRAMS ${MAVLIN_BIN_DIR}/deno DESTINATION ${MAVLIN_PACKAGE_DIR})
install(FILES ${MAVLIN_BIN_DIR}/preload.ts DESTINATION ${MAVLIN_PACKAGE_DIR})
# The command on PATH is a relative link: the app finds deno beside its real path.
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(CREATE_LINK ../${MAVLIN_PACKAGE_DIR}/mavlin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/mavlin\" SYMBOLIC)
")
install(FILES ${CMAKE_SOURCE_DIR}/resources/linux/js.mavlin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 size)
  list(GET icon 1 file)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icons/${file}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME js.mavlin.png)
endforeach()

# Debian wants its copyright file and a compressed changelog in the package's doc folder, and
# a manual page for each command.
set(MAVLIN_CHANGELOG ${CMAKE_BINARY_DIR}/package/changelog.gz)
set(MAVLIN_MANUAL ${CMAKE_BINARY_DIR}/package/mavlin.1.gz)
string(TIMESTAMP MAVLIN_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/package/changelog
"mavlin (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- Mavlin developers <developers@mavlin.invalid>  ${MAVLIN_PACKAGE_DATE}
")
add_custom_command(OUTPUT ${MAVLIN_CHANGELOG} ${MAVLIN_MANUAL}
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/package/changelog > ${MAVLIN_CHANGELOG}
  COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/resources/linux/mavlin.1 > ${MAVLIN_MANUAL}
  DEPENDS ${CMAKE_BINARY_DIR}/package/changelog ${CMAKE_SOURCE_DIR}/resources/linux/mavlin.1 VERBATIM)
add_custom_target(mavlin_package_docs ALL DEPENDS ${MAVLIN_CHANGELOG} ${MAVLIN_MANUAL})
install(FILES ${CMAKE_SOURCE_DIR}/resources/linux/copyright ${MAVLIN_CHANGELOG}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${MAVLIN_MANUAL} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# What lintian reports of the prebuilt deno, and why it stays so.
install(FILES ${CMAKE_SOURCE_DIR}/resources/linux/mavlin.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME mavlin)

# Marks the staged copy just before it is packed.
string(CONFIGURE [[
execute_process(
  COMMAND "$<TARGET_FILE:mark_installer>" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/@MAVLIN_PACKAGE_DIR@/mavlin" DEB
  RESULT_VARIABLE marked)
if(NOT marked EQUAL 0)
  message(FATAL_ERROR "could not mark the packaged executable as a Debian install")
endif()
]] mark_script @ONLY)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/package/mark_package.cmake CONTENT "${mark_script}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mavlin)
set(CPACK_PACKAGE_VENDOR "The Mavlin developers")
set(CPACK_PACKAGE_CONTACT "Mavlin developers <developers@mavlin.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scratchpad for TypeScript and JavaScript, run by Deno")
set(CPACK_PACKAGE_DESCRIPTION "Type code, press Ctrl+R, and Deno runs it in a child process; every line it
prints, ANSI colours included, streams live into an output panel. A run can be
stopped at any time.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ${MAVLIN_PACKAGE_DIR}/mavlin)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/package/mark_package.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji, fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
