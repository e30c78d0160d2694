# The publication's build settings: CMake cache values written into the
# generated header settings.h, which every library includes as it does
# rss_item.h (README, "Build settings").
#
# A CMake cache entry cannot hold a line break (CMakeCache.txt truncates the
# value at the first one), so a setting spells line breaks and tabs as
# escapes, the same as those of a C++ string literal; every other character
# stands for itself:
#
#   \n  line feed      \t  tab      \r  carriage return      \\  backslash
#
# A backslash followed by anything else is a configure error.

# Sets `out_var` to the body (without the quotes) of a C++ narrow string
# literal holding the setting in the variable `raw_var`. Once its escapes
# are checked they are copied into the literal as they are; of the other
# characters, double quote, question mark (no trigraph warnings) and the
# control characters that reach a value anyway (for instance through -D on
# a first configure) are escaped, the control characters other than tab,
# line feed and carriage return as three-digit octal escapes, which can
# never swallow a following digit. All other bytes, UTF-8 included, are
# copied as they are.
function(pelmora_setting_literal out_var raw_var)
  set(s "${${raw_var}}")
  string(REGEX REPLACE "\\\\[ntr\\\\]" "" unknown "${s}")
  string(REGEX MATCH "\\\\.?" unknown "${unknown}")
  if(unknown STREQUAL "\\")
    message(FATAL_ERROR "${raw_var}: a lone backslash ends the value "
      "(write \\\\ for a backslash)")
  elseif(NOT unknown STREQUAL "")
    message(FATAL_ERROR
      "${raw_var}: unknown escape \"${unknown}\" (use \\n, \\t, \\r or \\\\)")
  endif()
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

# The example publication's values, which the bundled example tree and the
# tests use. A build for a real publication replaces every one of them.
set(pelmora_default_base_url "https://pelmora.example.org")
set(pelmora_default_channel_title "栖木小站-Pelmora 周刊")
string(CONCAT pelmora_default_channel_description
  [=[Pelmora 是栖木小站编辑部维护的一份开放周刊，收集社区成员每周写下的技术笔记、读书札记、项目复盘与实践心得。我们把散落在各处的经验整理成可检索、可引用的长期公共档案，希望每篇认真写下的文字都能被更多读者看见，也让后来的读者与作者少走一些弯路。]=]
  [=[\n\n\t\t]=]
  [=[本刊的主题涵盖编程语言与工具链、操作系统与网络、数据与存储、开源协作、写作与阅读，以及城市、自然与日常生活中的细致观察。每期文章按主题分栏编排，不追热点，只求内容扎实、表述清楚。]=]
  [=[\n\n\t\t]=]
  [=[本刊源文件存放在 https://git.pelmora.example.org/pelmora/weekly 仓库。欢迎提交议题或合并请求来投稿、勘误和建议。]=])
set(pelmora_default_author_name "Pelmora 编辑部")
set(pelmora_default_author_email "editors@pelmora.example.org")

set(PELMORA_BASE_URL "${pelmora_default_base_url}" CACHE STRING
  "Public base address of the site: scheme, host and any path the site lives below, no trailing slash")
set(PELMORA_CHANNEL_TITLE "${pelmora_default_channel_title}" CACHE STRING
  "Channel title: the site's name and the publication's name joined by -")
set(PELMORA_CHANNEL_DESCRIPTION "${pelmora_default_channel_description}"
  CACHE STRING "Channel description, \\n for a line break and \\t for a tab")
set(PELMORA_AUTHOR_NAME "${pelmora_default_author_name}" CACHE STRING
  "Display name of the channel's managing editor (may be empty)")
set(PELMORA_AUTHOR_EMAIL "${pelmora_default_author_email}" CACHE STRING
  "E-mail address of the channel's managing editor")

set(pelmora_settings BASE_URL CHANNEL_TITLE CHANNEL_DESCRIPTION AUTHOR_NAME
                     AUTHOR_EMAIL)

# One warning names every setting still at the example's value: a build for
# a real publication that forgot one would otherwise ship the example's.
set(pelmora_example_values "")
foreach(setting IN LISTS pelmora_settings)
  string(TOLOWER "pelmora_default_${setting}" default)
  if(PELMORA_${setting} STREQUAL "${${default}}")
    string(APPEND pelmora_example_values "\n  PELMORA_${setting}")
  endif()
endforeach()
if(pelmora_example_values)
  message(WARNING "These build settings still hold the example publication's "
    "values, which the feed will carry:${pelmora_example_values}\n"
    "Set them with -D when configuring (README, \"Build settings\").")
endif()

# Both checks report before configure stops, so that one run names every
# value to fix. A link of the feed is the base address followed by a
# permalink, so it must be an absolute address of its own.
# An address that is right but for slashes at its end is told only that.
set(pelmora_host "([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])")
set(pelmora_address "^https?://${pelmora_host}(:[0-9]+)?(/[^ \t\r\n]*[^/ \t\r\n])?$")
string(FIND "${PELMORA_BASE_URL}" "\\" pelmora_backslash_at)
string(REGEX REPLACE "/+$" "" pelmora_unslashed "${PELMORA_BASE_URL}")
if(pelmora_backslash_at GREATER -1 OR NOT pelmora_unslashed MATCHES "${pelmora_address}")
  message(SEND_ERROR "PELMORA_BASE_URL must be http:// or https:// followed "
    "by a host name and any path the site lives below, such as "
    "https://news.example.net or https://example.org/notes, without a "
    "trailing slash: \"${PELMORA_BASE_URL}\"")
elseif(NOT PELMORA_BASE_URL STREQUAL pelmora_unslashed)
  message(SEND_ERROR "PELMORA_BASE_URL must not end with a slash, since "
    "every link is this address followed by a permalink that begins with "
    "one: \"${PELMORA_BASE_URL}\" (write \"${pelmora_unslashed}\")")
endif()
# The managing editor's address: one @ between a non-empty local part and a
# non-empty domain.
if(NOT PELMORA_AUTHOR_EMAIL MATCHES "^[^@]+@[^@]+$")
  message(SEND_ERROR "PELMORA_AUTHOR_EMAIL must be an e-mail address with "
    "exactly one @ between a name and a domain, such as "
    "editors@news.example.net: \"${PELMORA_AUTHOR_EMAIL}\"")
endif()

foreach(setting IN LISTS pelmora_settings)
  pelmora_setting_literal(PELMORA_${setting}_LITERAL PELMORA_${setting})
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/settings.h.in
  ${PROJECT_BINARY_DIR}/generated/settings.h @ONLY)
target_include_directories(project_base INTERFACE ${PROJECT_BINARY_DIR}/generated)

# Configure refuses a base address or an e-mail address of the wrong shape:
# each case configures a scratch build tree with one bad value of each,
# which must stop naming both. An empty author name stays allowed, so it is
# never named.
if(BUILD_TESTING)
  set(pelmora_refusal_compiler -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER})
  if(CMAKE_TOOLCHAIN_FILE)
    set(pelmora_refusal_compiler -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  endif()
  set(pelmora_bad_addresses
    "NoScheme|notes.example.net|"
    "AnotherScheme|ftp://notes.example.net|editors"
    "NoHost|https://|a@b@example.net"
    "ASpaceInTheHost|https://notes example.net|@example.net"
    "OneSlashAfterTheScheme|https:/notes.example.net|editors@")
  foreach(bad IN LISTS pelmora_bad_addresses)
    string(REPLACE "|" ";" bad "${bad}")
    list(GET bad 0 name)
    list(GET bad 1 url)
    list(GET bad 2 email)
    # Patterns for the values as quoted, where the message may wrap a line.
    string(REGEX REPLACE "([.?+*])" "[\\1]" url_pattern "${url}")
    string(REGEX REPLACE "([.?+*])" "[\\1]" email_pattern "${email}")
    string(REPLACE " " "[ \n]+" url_pattern "${url_pattern}")
    add_test(NAME SettingsTest.RefusesBadAddresses.${name}
      COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}
              -B ${PROJECT_BINARY_DIR}/settings_refusals/${name}
              ${pelmora_refusal_compiler} -DBUILD_TESTING=OFF
              "-DPELMORA_BASE_URL=${url}" "-DPELMORA_AUTHOR_EMAIL=${email}"
              -DPELMORA_AUTHOR_NAME=)
    set_tests_properties(SettingsTest.RefusesBadAddresses.${name} PROPERTIES
      PASS_REGULAR_EXPRESSION
        "PELMORA_BASE_URL must be http:// or https:// followed by a host name[^\"]*\"${url_pattern}\".*PELMORA_AUTHOR_EMAIL must be an e-mail address with exactly one @[^\"]*\"${email_pattern}\".*Configuring incomplete"
      FAIL_REGULAR_EXPRESSION "PELMORA_AUTHOR_NAME")
  endforeach()
  # A trailing slash is one mistake, told once.
  add_test(NAME SettingsTest.RefusesBadAddresses.TrailingSlashOnce
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}
            -B ${PROJECT_BINARY_DIR}/settings_refusals/TrailingSlashOnce
            ${pelmora_refusal_compiler} -DBUILD_TESTING=OFF
            "-DPELMORA_BASE_URL=https://example.org/notes/")
  set_tests_properties(SettingsTest.RefusesBadAddresses.TrailingSlashOnce PROPERTIES
    PASS_REGULAR_EXPRESSION
      "PELMORA_BASE_URL must not end with a slash[^\"]*\"https://example[.]org/notes/\"[^\"]*\"https://example[.]org/notes\".*Configuring incomplete"
    FAIL_REGULAR_EXPRESSION "followed by a host name")
endif()
