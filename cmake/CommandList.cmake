# The module's command list (common/CommandList.h) read by the build, which
# writes from it what the link and the host need:
#   ostrelle_command_exports(OUT)   the version-script lines of the commands
#   ostrelle_command_entries(OUT)   the "commands" array of the definition file
# The list is read at configure time; a change to it configures again.
set(OSTRELLE_COMMAND_LIST ${CMAKE_SOURCE_DIR}/common/CommandList.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${OSTRELLE_COMMAND_LIST})

function(ostrelle_read_commands out)
  # The list's lines end in a backslash, which a CMake list would take for
  # an escape: read the entries out of the whole text instead.
  file(READ ${OSTRELLE_COMMAND_LIST} text)
  string(REGEX MATCHALL "X\\((number|variant), [A-Za-z0-9_]+\\)" entries "${text}")
  set(commands "")
  foreach(entry ${entries})
    string(REGEX REPLACE "X\\((number|variant), ([A-Za-z0-9_]+)\\)" "\\1;\\2" pair "${entry}")
    list(APPEND commands ${pair})
  endforeach()
  list(LENGTH commands n)
  if(n EQUAL 0)
    message(FATAL_ERROR "no commands read from ${OSTRELLE_COMMAND_LIST}")
  endif()
  set(${out} ${commands} PARENT_SCOPE)
endfunction()

function(ostrelle_command_exports out)
  ostrelle_read_commands(commands)
  set(text "")
  while(commands)
    list(POP_FRONT commands form name)
    if(form STREQUAL "variant")
      string(APPEND text "    _Z*${name}_nodefunction*;\n")
    else()
      string(APPEND text "    ${name}_nodefunction;\n")
    endif()
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(ostrelle_command_entries out)
  ostrelle_read_commands(commands)
  set(text "")
  while(commands)
    list(POP_FRONT commands form name)
    if(text)
      string(APPEND text ",\n")
    endif()
    string(APPEND text "    { \"name\": \"${name}\", \"returns\": \"${form}\" }")
  endwhile()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
