# The include boundary: every target sees only the source folders it may
# use, so an include that crosses the boundary fails to compile.
#
# Sources include by path from the source root ("host/Variant.h",
# "kavrin/engine/Tree.h"), so the root itself is never an include folder.
# Instead each target gets a folder of its own in the build tree holding a
# link to each folder it may use, under the same relative path:
#
#   ostrelle_allow_includes(ostrelle_breaks host common breaks)
#
# gives ostrelle_breaks <build>/include/ostrelle_breaks/{host,common,breaks}
# and nothing else; "kavrin/engine/Tree.h" is then not found from there.
# A file may stand for a folder, for a folder whose other files are its
# owner's inside (the engine's public headers, for instance).
function(ostrelle_allow_includes target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(folder ${ARGN})
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "ostrelle_allow_includes(${target}): no folder or file ${folder}")
    endif()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()
