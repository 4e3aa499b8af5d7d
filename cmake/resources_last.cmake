# Writes OUT: the linker's own default script for Windows programs with two
# changes. The resource section moves behind the relocations, so that it ends
# the image: a tool that rebrands a copy of setup.exe replaces that section
# and can then let it grow without moving any other section. And the
# read-only data joins the code: both are read-only, and every section is
# padded to 512 bytes in the file, so one section fewer is on average 256
# bytes less. The imports keep their own section: the linker finds the import
# table by that section's name, and its address table must stay writable for
# the loader. Everything else (section order, alignment, the relocations that
# allow a random load address) stays as the linker makes it.
function(kiv_write_resources_last_script LINKER OUT)
  execute_process(COMMAND ${LINKER} --verbose OUTPUT_VARIABLE verbose RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${LINKER} --verbose failed")
  endif()
  # The script stands between two lines of '=' characters.
  string(REGEX MATCH "\n=+\n(.*)\n=+\n" found "${verbose}")
  set(script "${CMAKE_MATCH_1}")
  set(rsrc_re "  \\.rsrc BLOCK\\(__section_alignment__\\)[^\n]*\n  {\n[^}]*}\n")
  set(reloc_re "  \\.reloc BLOCK\\(__section_alignment__\\)[^\n]*\n  {\n[^}]*}\n")
  string(REGEX MATCH "${rsrc_re}" rsrc "${script}")
  string(REGEX MATCH "${reloc_re}" reloc "${script}")
  if(rsrc STREQUAL "" OR reloc STREQUAL "")
    message(FATAL_ERROR "${LINKER}'s default script has no .rsrc or .reloc section as expected")
  endif()
  string(REPLACE "${rsrc}" "" script "${script}")
  string(REPLACE "${reloc}" "${reloc}${rsrc}" script "${script}")

  # The body of .rdata, pseudo-relocation list included, moves to the end of
  # .text; the symbols that follow .rdata mark the list's end wherever it is.
  string(REGEX MATCH "  \\.rdata BLOCK\\(__section_alignment__\\)[^\n]*\n  {\n([^}]*)}\n" rdata "${script}")
  set(rdata_body "${CMAKE_MATCH_1}")
  set(text_end_re "(  \\.text [^\n]*\n  {\n[^}]*)(  }\n)")
  if(rdata STREQUAL "" OR NOT script MATCHES "${text_end_re}")
    message(FATAL_ERROR "${LINKER}'s default script has no .text or .rdata section as expected")
  endif()
  string(REPLACE "${rdata}" "" script "${script}")
  string(REGEX REPLACE "${text_end_re}" "\\1${rdata_body}\\2" script "${script}")
  file(WRITE ${OUT} "/* Made by cmake/resources_last.cmake: the read-only data in the code, the resource section last. */\n${script}\n")
endfunction()
