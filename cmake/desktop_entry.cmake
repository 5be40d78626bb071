# Runs at install time, once the prefix is known: writes the desktop entry with the installed launcher's
# absolute path in Exec, so that the menu starts the game whatever PATH the session has (a systemd user
# manager's, root's, a prefix of one's own). The launcher path is quoted the way the Desktop Entry
# Specification asks, then escaped as a string value.
# In: BRAMBIT_DESKTOP_IN (the template), BRAMBIT_DESKTOP_WORK (a scratch folder), BRAMBIT_DESKTOP_DIR and
# BRAMBIT_DESKTOP_LAUNCHER (both relative to the prefix).
set(launcher "${CMAKE_INSTALL_PREFIX}/${BRAMBIT_DESKTOP_LAUNCHER}")
if(launcher MATCHES "[=\n\r]")
  # A desktop entry has no way to write these in the program's path.
  message(WARNING "The launcher's path ${launcher} cannot stand in a desktop entry; its Exec names the "
                  "bare brambit, found through PATH")
  set(BRAMBIT_EXEC brambit)
else()
  set(BRAMBIT_EXEC "${launcher}")
  if(BRAMBIT_EXEC MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" BRAMBIT_EXEC "${BRAMBIT_EXEC}")
    set(BRAMBIT_EXEC "\"${BRAMBIT_EXEC}\"")
  endif()
  string(REPLACE "%" "%%" BRAMBIT_EXEC "${BRAMBIT_EXEC}")
  # String values have escapes of their own, undone before the quoting is.
  string(REPLACE "\\" "\\\\" BRAMBIT_EXEC "${BRAMBIT_EXEC}")
  string(REPLACE "\t" "\\t" BRAMBIT_EXEC "${BRAMBIT_EXEC}")
endif()
get_filename_component(name "${BRAMBIT_DESKTOP_IN}" NAME_WLE)
# One scratch file a prefix, so that installs into different prefixes from one build do not meet.
string(MD5 key "${launcher}")
# Started from the menu, nobody sees standard error: the game shows a failed start-up in a box as well.
string(APPEND BRAMBIT_EXEC " --message-box")
configure_file("${BRAMBIT_DESKTOP_IN}" "${BRAMBIT_DESKTOP_WORK}/${key}/${name}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${BRAMBIT_DESKTOP_DIR}" TYPE FILE
     FILES "${BRAMBIT_DESKTOP_WORK}/${key}/${name}")
file(REMOVE_RECURSE "${BRAMBIT_DESKTOP_WORK}/${key}")
