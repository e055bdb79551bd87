# Writes a C++ source holding the given files as constants, so the program
# needs no files at run time. Run with cmake -P:
#   -DOUTPUT=file.cc  -DFILES=a|b|c (paths joined with '|')
string(REPLACE "|" ";" files "${FILES}")
set(entries "")
set(constants "")
set(index 0)
foreach(path IN LISTS files)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" hex HEX)
  file(SHA256 "${path}" digest)
  string(SUBSTRING "${digest}" 0 32 etag)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # 32 bytes a line, each as a \xNN escape: the next character is always a
  # backslash or the closing quote, so no escape runs into the next byte.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "((\\\\x[0-9a-f][0-9a-f]){32})" "\\1\"\n    \"" escaped
         "${escaped}")
  string(APPEND constants
         "constexpr std::string_view kFile${index}{\n    \"${escaped}\",\n    ${size}};\n")
  string(APPEND entries "    {\"${name}\", \"\\\"${etag}\\\"\", kFile${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new"
"// Generated from the files of web/ at build time.
#include \"host/web/web_files.h\"

namespace oxli::host {
namespace {

${constants}
constexpr WebFile kFiles[] = {
${entries}};

}  // namespace

std::span<const WebFile> WebFiles() { return kFiles; }

}  // namespace oxli::host
")
# Unchanged output keeps its time stamp, so nothing rebuilds for nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
