# Run at install time (cmake --install, cpack): the files that must name the
# installed programs by their path under the prefix chosen then, written
# into the install tree (DESTDIR respected).
#   QV_DESKTOP_SOURCE   the folder of the templates
#   QV_STAGING          a build-tree folder for the finished files
#   QV_DESKTOP_PART     entry (the launcher entry) or policy (the update
#                       helper's polkit action, which the package leaves out)
set(prefix "${CMAKE_INSTALL_PREFIX}")
# One staging folder per install root, so two installs at once do not mix.
string(MD5 root "$ENV{DESTDIR}${prefix}")
set(stage "${QV_STAGING}/${root}")
file(MAKE_DIRECTORY "${stage}")

if(QV_DESKTOP_PART STREQUAL "policy")
  # pkexec runs the update helper under this action only at exactly that path.
  set(QV_HELPER_PATH "${prefix}/libexec/quorvane-update-helper")
  configure_file("${QV_DESKTOP_SOURCE}/com.quorvane.Quorvane.update-helper.policy.in"
                 "${stage}/com.quorvane.Quorvane.update-helper.policy" @ONLY)
  file(INSTALL DESTINATION "${prefix}/share/polkit-1/actions" TYPE FILE
       FILES "${stage}/com.quorvane.Quorvane.update-helper.policy")
  return()
endif()

# The launcher entry starts the program by its path: an install outside
# PATH (/opt/Quorvane) starts as well.
file(READ "${QV_DESKTOP_SOURCE}/quorvane.desktop" entry)
set(program "${prefix}/bin/quorvane")
# A path with a space is quoted; the few characters that need escapes of
# their own in an Exec line are refused rather than guessed at.
if(program MATCHES "[\"`$\\%\n]")
  message(FATAL_ERROR "the prefix ${prefix} cannot be named in a launcher entry")
elseif(program MATCHES "[ \t'<>~|&;*?#()]")
  set(exec "\"${program}\"")
else()
  set(exec "${program}")
endif()
string(FIND "${entry}" "\nExec=quorvane\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "quorvane.desktop has no line Exec=quorvane to point at the program")
endif()
string(REPLACE "\nExec=quorvane\n" "\nExec=${exec}\nTryExec=${program}\n" entry "${entry}")
file(WRITE "${stage}/quorvane.desktop" "${entry}")
file(INSTALL DESTINATION "${prefix}/share/applications" TYPE FILE FILES "${stage}/quorvane.desktop")

