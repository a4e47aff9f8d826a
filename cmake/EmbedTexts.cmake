# Writes OUT, a C++ source that holds text files as string literals, so that
# the program needs no text files at run time and the texts stay readable
# files in the tree. Run at build time:
#   cmake -DOUT=... -DHEADER=... -DNAMESPACE=... [-DENTRIES=kName=path,...]
#         [-DTABLES=Function=dir,...] -P EmbedTexts.cmake
# Each ENTRIES item defines `const std::string_view kName`, the content of the
# file at `path`; each TABLES item defines `std::span<const EmbeddedFile>
# Function()`, every file below `dir` as {name relative to dir, content},
# sorted by name. HEADER declares them (and EmbeddedFile, for tables); the
# paths are absolute. Everything is constant-initialized: nothing runs at
# start-up.
set(body "")
set(defs "")
set(n 0)
# Appends the literal of `path` to the body; sets `literal` to its view.
macro(embed_file path)
  file(READ ${path} hex HEX)
  file(SIZE ${path} size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND body "constexpr char kText${n}[] = \"${escaped}\";\n")
  set(literal "std::string_view(kText${n}, ${size})")
  math(EXPR n "${n} + 1")
endmacro()

string(REPLACE "," ";" entries "${ENTRIES}")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "=.*$" "" name "${entry}")
  string(REGEX REPLACE "^[^=]*=" "" path "${entry}")
  embed_file(${path})
  string(APPEND defs "const std::string_view ${name} = ${literal};\n")
endforeach()

string(REPLACE "," ";" tables "${TABLES}")
set(t 0)
foreach(table IN LISTS tables)
  string(REGEX REPLACE "=.*$" "" function "${table}")
  string(REGEX REPLACE "^[^=]*=" "" dir "${table}")
  file(GLOB_RECURSE files RELATIVE ${dir} ${dir}/*)
  list(SORT files)
  set(rows "")
  foreach(name IN LISTS files)
    embed_file(${dir}/${name})
    string(APPEND rows "    {\"${name}\", ${literal}},\n")
  endforeach()
  string(APPEND body "constexpr EmbeddedFile kTable${t}[] = {\n${rows}};\n")
  string(APPEND defs "std::span<const EmbeddedFile> ${function}() { return kTable${t}; }\n")
  math(EXPR t "${t} + 1")
endforeach()

set(text "// Generated from the text files by cmake/EmbedTexts.cmake; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {

${body}
}  // namespace

${defs}
}  // namespace ${NAMESPACE}
")
# Rewriting an unchanged file would rebuild its dependants for nothing.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUT} "${text}")
endif()
