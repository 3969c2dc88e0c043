# Strips the packaged executable as Debian's packaging tools do: symbols, the compilers' comments
# and the plain .note section.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/libexec/orvindel/main")
execute_process(COMMAND strip --remove-section=.comment --remove-section=.note ${programs}
                COMMAND_ERROR_IS_FATAL ANY)
