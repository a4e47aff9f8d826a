# Install rules of the programs and the Debian packages.
#
#   cmake --install BUILD --prefix PREFIX
#       cvxctl and cvxctl-sandbox in PREFIX/bin, stripped (CVX_INSTALL_STRIP);
#       the completion scripts and manual pages (src/completion) under
#       PREFIX/share
#   cpack -G DEB   (in BUILD; scripts/package.sh does it all)
#       two packages installing under /usr, each needing nothing of the other:
#       cvxctl_VERSION_ARCH.deb (the tool, its completion scripts and manual
#       pages) and cvxctl-sandbox_VERSION_ARCH.deb (the local controller and
#       its manual page), each with its copyright file, changelog and
#       lintian overrides (packaging/debian)
#
# The packages' dependencies are computed from the programs (dpkg-shlibdeps):
# with CVX_STATIC the programs load the C library only, and each package
# depends on libc6 at the version of the symbols its program uses.
option(CVX_INSTALL_STRIP "Strip the programs that cmake --install installs" ON)
if(CVX_INSTALL_STRIP)
  # The install script strips a program where this is set, as --strip does,
  # also when one component is installed (as cpack does).
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)" ALL_COMPONENTS)
endif()
install(TARGETS cvxctl RUNTIME DESTINATION bin COMPONENT cvxctl)
install(TARGETS cvxctl-sandbox RUNTIME DESTINATION bin COMPONENT sandbox)

# A Debian version starts with a digit and uses a small alphabet. A version
# such as "dev-169-gb90564b" is packaged as "0~dev+169+gb90564b", which sorts
# before every release and after the builds of earlier commits; a leading
# "v" is dropped; other characters become "+". Without a "-" it is the
# version of a native package, whose changelog is "changelog.gz".
string(REGEX REPLACE "^v([0-9])" "\\1" cvx_deb_version "${CVX_BUILD_VERSION}")
string(REGEX REPLACE "[^A-Za-z0-9.+~]" "+" cvx_deb_version "${cvx_deb_version}")
if(NOT cvx_deb_version MATCHES "^[0-9]")
  set(cvx_deb_version "0~${cvx_deb_version}")
endif()
set(cvx_maintainer "Corvanix maintainers <maintainers@corvanix.example>")

# The changelog of both packages: packaging/debian/changelog, under an entry
# for this build's version unless the file's latest entry is that version
# (a release's own entry is written by hand). The entry's date is the build
# date where the build knows it.
set(cvx_pkg_dir ${CMAKE_BINARY_DIR}/packaging)
file(READ ${CMAKE_SOURCE_DIR}/packaging/debian/changelog cvx_changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/packaging/debian/changelog)
string(REGEX MATCH "^cvxctl \\(([^)]*)\\)" cvx_latest "${cvx_changelog}")
if(NOT CMAKE_MATCH_1 STREQUAL cvx_deb_version)
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(CVX_BUILD_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} "${CVX_BUILD_EPOCH}")
  endif()
  string(TIMESTAMP cvx_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  string(PREPEND cvx_changelog
    "cvxctl (${cvx_deb_version}) unstable; urgency=medium\n\n"
    "  * Build of cvxctl ${CVX_BUILD_VERSION}.\n\n"
    " -- ${cvx_maintainer}  ${cvx_changelog_date}\n\n")
endif()
# Rewritten only when it changes, so that a configure step alone rebuilds
# nothing.
file(WRITE ${cvx_pkg_dir}/changelog.new "${cvx_changelog}")
configure_file(${cvx_pkg_dir}/changelog.new ${cvx_pkg_dir}/changelog COPYONLY)
# gzip -n: no name or time stamp in the header, so that the file only
# changes with its content.
add_custom_command(OUTPUT ${cvx_pkg_dir}/changelog.gz
  COMMAND gzip -9nc ${cvx_pkg_dir}/changelog > ${cvx_pkg_dir}/changelog.gz
  DEPENDS ${cvx_pkg_dir}/changelog
  COMMENT "Compressing the package changelog")
add_custom_target(cvxctl-changelog ALL DEPENDS ${cvx_pkg_dir}/changelog.gz)

# Both packages carry the copyright file and changelog; the overrides of
# lintian's tags are the package's own. Only the packages install them
# (EXCLUDE_FROM_ALL): cmake --install leaves them out.
foreach(cvx_component cvxctl sandbox)
  if(cvx_component STREQUAL "cvxctl")
    set(cvx_package cvxctl)
  else()
    set(cvx_package cvxctl-sandbox)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${cvx_pkg_dir}/changelog.gz
    DESTINATION share/doc/${cvx_package} COMPONENT ${cvx_component} EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/${cvx_package}.lintian-overrides
    DESTINATION share/lintian/overrides RENAME ${cvx_package}
    COMPONENT ${cvx_component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cvxctl sandbox)
set(CPACK_PACKAGE_NAME cvxctl)
set(CPACK_PACKAGE_VERSION "${cvx_deb_version}")
set(CPACK_PACKAGE_CONTACT "${cvx_maintainer}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${CVX_DOCS_URL}")
set(CPACK_DEBIAN_PACKAGE_SOURCE cvxctl)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(CPACK_DEBIAN_CVXCTL_PACKAGE_NAME cvxctl)
set(CPACK_DEBIAN_CVXCTL_DESCRIPTION "control tool of Corvanix reverse-proxy clusters
cvxctl sets up Corvanix clusters, reaches their control API (gRPC over
mutual TLS, a Kubernetes port-forward or a Unix socket), applies
configuration, manages nodes and certificates, backs up and restores
cluster state and gathers support data.

This package holds the tool, its manual pages and its completion scripts
for bash, zsh and fish.")

set(CPACK_DEBIAN_SANDBOX_PACKAGE_NAME cvxctl-sandbox)
set(CPACK_DEBIAN_SANDBOX_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SANDBOX_DESCRIPTION "local controller serving the Corvanix control API
cvxctl-sandbox serves the control API of a Corvanix cluster on this
machine, over mutual TLS or a Unix socket, from a credential bundle that
the setup command of cvxctl writes and a data directory of its own: it lets
the cvxctl tool be tried, scripted and tested without a cluster.")
include(CPack)
