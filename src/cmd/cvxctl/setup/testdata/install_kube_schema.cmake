# Test set-up: installs the Kubernetes schema validator (kubernetes-models
# with js-yaml) into DIR with NPM, once, and copies the validation script
# SCRIPT beside it so that node resolves the packages from there. Never
# fails: without npm or the registry, the schema tests skip and say why.
#   cmake -DNPM=... -DDIR=... -DSCRIPT=... -P install_kube_schema.cmake
file(MAKE_DIRECTORY ${DIR})
file(REMOVE ${DIR}/unavailable.txt)
if(NOT NPM)
  file(WRITE ${DIR}/unavailable.txt "npm is not installed")
  return()
endif()
if(NOT EXISTS ${DIR}/node_modules/kubernetes-models/package.json OR
   NOT EXISTS ${DIR}/node_modules/js-yaml/package.json)
  execute_process(
    COMMAND ${NPM} install --prefix ${DIR} --no-audit --no-fund --no-save kubernetes-models@5 js-yaml@4
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    file(WRITE ${DIR}/unavailable.txt "npm install kubernetes-models@5 js-yaml@4 failed:\n${out}")
    return()
  endif()
endif()
configure_file(${SCRIPT} ${DIR}/validate_kube.mjs COPYONLY)
