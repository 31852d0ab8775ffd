# Installation and the Debian packages (cpack -G DEB; scripts/package.sh builds them):
#   qvpsync          the program, the audit and inspector tools, the desktop entry and icon, the
#                    operations guide and the run report's schema;
#   qvpsync-service  the sync web service with its systemd unit and the maintainer scripts that
#                    make its system user and state folder.
# Their dependencies are Debian's packages, found by dpkg-shlibdeps from the linked libraries, plus
# what is loaded at run time (the service's SQL drivers) and what the maintainer scripts call.
include(GNUInstallDirs)

set(QVPSYNC_SERVICE_USER qvpsync-service)
set(QVPSYNC_SERVICE_STATE_DIR /var/lib/qvpsync-service)

install(TARGETS qvpsync qvpsync-audit qvpsync-inspect
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
install(FILES packaging/qvpsync.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
install(FILES packaging/qvpsync.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT app)
install(FILES docs/operations.md docs/formats/run-report.schema.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qvpsync COMPONENT app)

install(TARGETS qvpsync-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)
install(FILES docs/webservice/service.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/qvpsync-service COMPONENT service)
# The unit as it stands in the tree; only the program's path becomes the installed one (the tree's
# unit names the path of a hand installation under /usr/local).
set(unit_source "${PROJECT_SOURCE_DIR}/tools/service/qvpsync-service.service")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${unit_source}")
file(READ "${unit_source}" unit_text)
string(REPLACE "/usr/local/bin/qvpsync-service" "${CMAKE_INSTALL_FULL_BINDIR}/qvpsync-service"
  unit_text "${unit_text}")
file(WRITE "${PROJECT_BINARY_DIR}/packaging/qvpsync-service.service" "${unit_text}")
install(FILES "${PROJECT_BINARY_DIR}/packaging/qvpsync-service.service"
  DESTINATION lib/systemd/system COMPONENT service)
foreach(script postinst prerm postrm)
  configure_file(packaging/service-${script}.in "${PROJECT_BINARY_DIR}/packaging/service/${script}"
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvpsync)
set(CPACK_PACKAGE_VENDOR "qvpsync")
set(CPACK_PACKAGE_CONTACT "qvpsync maintainers <qvpsync@localhost>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL app service)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_APP_PACKAGE_NAME qvpsync)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_APP_DESCRIPTION
  "keeps the copies of a travel agency's CRM database in step
 Sync Out, Sync In, initial sync and activation for the copies of one CRM
 database on Firebird servers, through a shared directory or the sync web
 service, unattended from the command line or from scheduled tasks. With the
 convergence audit (qvpsync-audit) and the sync-file inspector
 (qvpsync-inspect).")

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME qvpsync-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
# The store's SQL drivers are plugins, which dpkg-shlibdeps cannot see: SQLite is the default
# store, PostgreSQL the one for several instances.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "adduser, libqt6sql6-sqlite")
set(CPACK_DEBIAN_SERVICE_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
  "${PROJECT_BINARY_DIR}/packaging/service/postinst;${PROJECT_BINARY_DIR}/packaging/service/prerm;${PROJECT_BINARY_DIR}/packaging/service/postrm")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_COMPONENT_SERVICE_DESCRIPTION
  "sync web service for qvpsync sites without a shared directory
 Stores the sync files, requests and registrations that the sites of a
 qvpsync group exchange over SOAP, in SQLite or PostgreSQL, with its
 administration command line. Runs as the system user qvpsync-service from
 its systemd unit; its state is in /var/lib/qvpsync-service.")

include(CPack)
