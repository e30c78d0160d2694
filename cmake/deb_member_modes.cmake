# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS).
#
# CPack gives the three members of a .deb (an ar archive) the mode its work
# files got from the umask, so that a build with umask 002 differs from one
# with 022. The mode field of each member header is set to 100644, as
# dpkg-deb writes it.
set(mode_field ${CPACK_TOPLEVEL_DIRECTORY}/deb_member_mode)
file(WRITE ${mode_field} "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "[.]deb$")
    continue()
  endif()
  file(SIZE ${package} size)
  # After the 8-byte magic, each member is a 60-byte header (mode at 40,
  # 8 bytes; size at 48, 10 bytes) and its data, padded to an even length.
  set(offset 8)
  while(offset LESS size)
    file(READ ${package} header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    math(EXPR mode_at "${offset} + 40")
    execute_process(
      COMMAND dd of=${package} bs=1 seek=${mode_at} count=8 conv=notrunc status=none
      INPUT_FILE ${mode_field} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "could not set the member modes of ${package}")
    endif()
    math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
endforeach()
