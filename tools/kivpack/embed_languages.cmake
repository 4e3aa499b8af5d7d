# Writes a C++ source that holds the language files as
# kivpack::kEmbeddedLanguageFiles, in the order given.
# Run at build time: cmake -DDIR=<folder> -DCODES=<a,b,...> -DOUT=<source> -P embed_languages.cmake
string(REPLACE "," ";" CODES "${CODES}")
set(arrays "")
set(entries "")
set(index 0)
foreach(code IN LISTS CODES)
  file(READ "${DIR}/${code}.txt" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)"
         "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char kFile${index}[${size} + 1] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${code}\", kFile${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.tmp"
     "// Made by embed_languages.cmake from ${DIR}; do not edit.\n"
     "#include \"tools/kivpack/resources/embedded_languages.h\"\n\n"
     "namespace kivpack {\n\nnamespace {\n\n${arrays}\n}  // namespace\n\n"
     "const EmbeddedLanguageFile kEmbeddedLanguageFiles[] = {\n${entries}};\n"
     "const size_t kEmbeddedLanguageFileCount = ${index};\n\n"
     "}  // namespace kivpack\n")
file(RENAME "${OUT}.tmp" "${OUT}")
