# Helpers that turn the publication's build settings (CMake cache values)
# into C++ string literals for the generated header feed/settings.h.
#
# A CMake cache entry cannot hold a line break (CMakeCache.txt truncates the
# value at the first one), so a setting spells line breaks and tabs as the
# two-character escapes below; every other character stands for itself:
#
#   \n  line feed      \t  tab      \r  carriage return      \\  backslash
#
# A backslash followed by anything else is a configure error. Real control
# characters that reach a value anyway (for instance through -D on a first
# configure) are still encoded correctly.

# Decodes the setting escapes of the value of the variable `raw_var` into
# `out_var`. `what` names the setting in error messages.
function(pelmora_decode_setting out_var raw_var what)
  set(rest "${${raw_var}}")
  set(result "")
  while(TRUE)
    string(FIND "${rest}" "\\" pos)
    if(pos EQUAL -1)
      string(APPEND result "${rest}")
      break()
    endif()
    string(SUBSTRING "${rest}" 0 ${pos} head)
    string(APPEND result "${head}")
    math(EXPR next "${pos} + 1")
    string(SUBSTRING "${rest}" ${next} 1 escape)
    if(escape STREQUAL "")
      message(FATAL_ERROR "${what}: a lone backslash ends the value "
        "(write \\\\ for a backslash)")
    elseif(escape STREQUAL "n")
      string(APPEND result "\n")
    elseif(escape STREQUAL "t")
      string(APPEND result "\t")
    elseif(escape STREQUAL "r")
      string(APPEND result "\r")
    elseif(escape STREQUAL "\\")
      string(APPEND result "\\")
    else()
      message(FATAL_ERROR
        "${what}: unknown escape \"\\${escape}\" (use \\n, \\t, \\r or \\\\)")
    endif()
    math(EXPR next "${pos} + 2")
    string(SUBSTRING "${rest}" ${next} -1 rest)
  endwhile()
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# Writes into `out_var` the text of the variable `text_var` as the body of a
# C++ narrow string literal (without the enclosing quotes). Backslash, double
# quote, question mark (no trigraph warnings) and every control character are
# escaped; control characters other than tab, line feed and carriage return
# become three-digit octal escapes, which can never swallow a following
# digit. All other bytes, UTF-8 included, are copied as they are.
function(pelmora_cxx_literal out_var text_var)
  set(s "${${text_var}}")
  string(REPLACE "\\" "\\\\" s "${s}")
  string(REPLACE "\"" "\\\"" s "${s}")
  string(REPLACE "?" "\\?" s "${s}")
  string(REPLACE "\n" "\\n" s "${s}")
  string(REPLACE "\t" "\\t" s "${s}")
  string(REPLACE "\r" "\\r" s "${s}")
  foreach(code RANGE 1 31)
    if(code EQUAL 9 OR code EQUAL 10 OR code EQUAL 13)
      continue()
    endif()
    string(ASCII ${code} char)
    math(EXPR d1 "${code} / 64")
    math(EXPR d2 "(${code} / 8) % 8")
    math(EXPR d3 "${code} % 8")
    string(REPLACE "${char}" "\\${d1}${d2}${d3}" s "${s}")
  endforeach()
  string(ASCII 127 char)
  string(REPLACE "${char}" "\\177" s "${s}")
  set(${out_var} "${s}" PARENT_SCOPE)
endfunction()

# Decodes the setting in the variable `raw_var` and sets `out_var` to its
# C++ literal body: the two steps above in one call.
function(pelmora_setting_literal out_var raw_var)
  pelmora_decode_setting(decoded ${raw_var} ${raw_var})
  pelmora_cxx_literal(literal decoded)
  set(${out_var} "${literal}" PARENT_SCOPE)
endfunction()
