# Writes NEWS.md as a Debian changelog, the format Debian reads from the
# changelog.gz of a native package.
#
#   cmake -DNEWS=NEWS.md -DOUTPUT=changelog -DPACKAGE=name "-DMAINTAINER=Name <mail>" -P news_changelog.cmake
#
# A version starts at a heading "## VERSION (YYYY-MM-DD)", or at
# "## VERSION (unreleased)" for the one in the making, which is dated
# SOURCE_DATE_EPOCH (else the time of the build). The lines below a heading are
# its entry: "- " starts a change, "  " continues it, other text is kept.
file(STRINGS ${NEWS} lines ENCODING UTF-8)
set(changelog "")
set(version "")

function(rfc2822_date year month day out)
  # Day of the week by Sakamoto's method, 0 for Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  if(day LESS 10)
    set(day 0${day})
  endif()
  set(${out} "${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

macro(close_entry)
  if(version)
    string(STRIP "${entry}" entry)
    string(APPEND changelog "${PACKAGE} (${version}) ${distribution}; urgency=medium\n\n"
           "  ${entry}\n\n -- ${MAINTAINER}  ${date}\n\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) [(]([^)]+)[)]$")
    close_entry()
    set(version ${CMAKE_MATCH_1})
    set(entry "")
    if(CMAKE_MATCH_2 STREQUAL "unreleased")
      set(distribution UNRELEASED)
      string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    elseif(CMAKE_MATCH_2 MATCHES "^([0-9][0-9][0-9][0-9])-0?([0-9]+)-0?([0-9]+)$")
      set(distribution unstable)
      rfc2822_date(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} date)
    else()
      message(FATAL_ERROR "${NEWS}: the heading of ${version} has no date: ${line}")
    endif()
  elseif(version AND line STREQUAL "")
    string(APPEND entry "\n")
  elseif(version)
    string(REGEX REPLACE "^- " "* " line "${line}")
    string(APPEND entry "  ${line}\n")
  endif()
endforeach()
close_entry()
file(WRITE ${OUTPUT} "${changelog}")
