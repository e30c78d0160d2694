# Run by CPack between installing into its staging tree and packing it
# (CPACK_PRE_BUILD_SCRIPTS).
#
# The directories of the staging tree were made with mkdir(2), which takes
# the umask away from the mode asked for: under umask 077 they would reach
# the package as 0700, and ordinary users could not read what it installs.
# Every directory gets 0755 and every file 0644, or 0755 when it is meant
# to be run, whoever builds the package and with whatever umask.
set(rwxr_xr_x OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
              WORLD_READ WORLD_EXECUTE)
set(rw_r__r__ OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(tree IN LISTS CPACK_TEMPORARY_INSTALL_DIRECTORY)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${tree}/*")
  foreach(entry IN LISTS entries)
    if(IS_SYMLINK "${entry}")
      continue()
    elseif(IS_DIRECTORY "${entry}")
      file(CHMOD "${entry}" PERMISSIONS ${rwxr_xr_x})
    else()
      execute_process(COMMAND test -x "${entry}" RESULT_VARIABLE not_executable)
      if(not_executable EQUAL 0)
        file(CHMOD "${entry}" PERMISSIONS ${rwxr_xr_x})
      else()
        file(CHMOD "${entry}" PERMISSIONS ${rw_r__r__})
      endif()
    endif()
  endforeach()
endforeach()
