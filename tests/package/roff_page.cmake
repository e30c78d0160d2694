# Writes a small manual page that shows TEXT as the manual shows a build
# setting, for package_test.sh roff; the text starts an input line, where a
# period or an apostrophe would begin a request.
#
#   cmake -DSOURCE=<source dir> -DTEXT=<text> -DOUT=<page> -P roff_page.cmake
include(${SOURCE}/cmake/roff_text.cmake)
pelmora_roff_text(line "${TEXT}")
file(WRITE ${OUT} ".TH T 1 2026-01-01 t \"User Commands\"
.SH NAME
t \\- t
.SH DESCRIPTION
.ad l
Value:
${line}
")
