# Writes the release archive of a static build, and its SHA-256 checksum
# beside it:
#
#   cmake -DPROGRAM=... -DMANUAL=... -DLICENSE=... -DNEWS=... -DNAME=<dir name>
#         -DOUTPUT_DIR=... -DTAR=... -DGZIP=... -DSTRIP=... -P release_archive.cmake
#
# The archive holds one directory, NAME/, with the stripped program, its
# manual, LICENSE and NEWS.md. Two builds of the same sources give the same
# bytes: every entry dated SOURCE_DATE_EPOCH (else the time of the last
# commit), owned by 0:0 without names, in name order, with fixed modes, and
# gzip leaves out its own name and time stamp.
foreach(var PROGRAM MANUAL LICENSE NEWS NAME OUTPUT_DIR TAR GZIP STRIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "release_archive.cmake: ${var} is not set")
  endif()
endforeach()

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(epoch STREQUAL "")
  get_filename_component(source_dir "${NEWS}" DIRECTORY)
  execute_process(COMMAND git -C "${source_dir}" log -1 --format=%ct
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE git_status)
  if(NOT git_status EQUAL 0 OR epoch STREQUAL "")
    file(TIMESTAMP "${NEWS}" epoch "%s" UTC)
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH must be a number of seconds: \"${epoch}\"")
endif()

set(stage "${OUTPUT_DIR}/archive-stage")
set(top "${stage}/${NAME}")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${top}")
file(COPY_FILE "${PROGRAM}" "${top}/pelmora-rss")
execute_process(COMMAND "${STRIP}" "${top}/pelmora-rss" COMMAND_ERROR_IS_FATAL ANY)
file(COPY_FILE "${MANUAL}" "${top}/pelmora-rss.1")
file(COPY_FILE "${LICENSE}" "${top}/LICENSE")
file(COPY_FILE "${NEWS}" "${top}/NEWS.md")
file(CHMOD "${top}" "${top}/pelmora-rss" PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(CHMOD "${top}/pelmora-rss.1" "${top}/LICENSE" "${top}/NEWS.md" PERMISSIONS
  OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(archive "${OUTPUT_DIR}/${NAME}.tar.gz")
execute_process(
  COMMAND "${TAR}" --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
          "--mtime=@${epoch}" --directory "${stage}" "${NAME}"
  COMMAND "${GZIP}" -9n
  OUTPUT_FILE "${archive}.part"
  COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${archive}.part" "${archive}")
file(REMOVE_RECURSE "${stage}")

file(SHA256 "${archive}" sum)
file(WRITE "${archive}.sha256" "${sum}  ${NAME}.tar.gz\n")
