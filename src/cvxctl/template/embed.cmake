# Writes OUT, a C++ source that holds every file below ROOT/kubernetes and
# ROOT/swarm as a string literal, so that the program needs no template files
# at run time. Run at build time: cmake -DROOT=... -DOUT=... -P embed.cmake
set(body "")
set(tables "")
set(n 0)
foreach(platform kubernetes swarm)
  file(GLOB_RECURSE files RELATIVE ${ROOT}/${platform} ${ROOT}/${platform}/*)
  list(SORT files)
  set(entries "")
  foreach(name IN LISTS files)
    file(READ ${ROOT}/${platform}/${name} hex HEX)
    file(SIZE ${ROOT}/${platform}/${name} size)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    string(APPEND body "constexpr char kFile${n}[] = \"${escaped}\";\n")
    string(APPEND entries "    {\"${name}\", std::string_view(kFile${n}, ${size})},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  string(APPEND tables "constexpr EmbeddedFile k_${platform}[] = {\n${entries}};\n")
endforeach()
set(text "// Generated from the template files by embed.cmake; do not edit.
#include \"cvxctl/template/assets.h\"

namespace cvxctl::templates {
namespace {

${body}
${tables}
}  // namespace

std::span<const EmbeddedFile> KubernetesFiles() { return k_kubernetes; }
std::span<const EmbeddedFile> SwarmFiles() { return k_swarm; }

}  // namespace cvxctl::templates
")
# Rewriting an unchanged file would rebuild its dependants for nothing.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUT} "${text}")
endif()
