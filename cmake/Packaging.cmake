# Install rules of the programs and the Debian package.
#
#   cmake --install BUILD --prefix PREFIX
#       cvxctl and cvxctl-sandbox in PREFIX/bin; the completion scripts and
#       manual pages (src/completion) under PREFIX/share
#   cpack -G DEB   (in BUILD; scripts/package.sh does it all)
#       cvxctl_VERSION_ARCH.deb, installing under /usr
#
# The package's dependencies are computed from the programs (dpkg-shlibdeps):
# with CVX_STATIC the C library is all they need.
install(TARGETS cvxctl cvxctl-sandbox RUNTIME DESTINATION bin)

# A Debian version starts with a digit and uses a small alphabet. A version
# such as "dev-169-gb90564b" is packaged as "0~dev+169+gb90564b", which sorts before every release; a
# leading "v" is dropped; other characters become "+".
string(REGEX REPLACE "^v([0-9])" "\\1" cvx_deb_version "${CVX_BUILD_VERSION}")
string(REGEX REPLACE "[^A-Za-z0-9.+~]" "+" cvx_deb_version "${cvx_deb_version}")
if(NOT cvx_deb_version MATCHES "^[0-9]")
  set(cvx_deb_version "0~${cvx_deb_version}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cvxctl)
set(CPACK_PACKAGE_VERSION "${cvx_deb_version}")
set(CPACK_PACKAGE_CONTACT "Corvanix maintainers <maintainers@corvanix.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line control tool of Corvanix clusters")
set(CPACK_PACKAGE_DESCRIPTION
  "cvxctl sets up Corvanix clusters, reaches their control API, applies configuration, manages nodes and certificates, backs up and restores cluster state and gathers support data. cvxctl-sandbox serves the control API locally, to try the tool without a cluster.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)
