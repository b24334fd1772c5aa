# Fails when a file of the archive library includes a header it may not:
# archive/ knows ZIP and nothing of windows, so besides its own headers it
# takes only platform/types.h and the text, crtfile and kernel layers.
# Run as: cmake -DROOT=<archive folder> [-DSTAMP=<file to touch>] -P check_archive.cmake

file(GLOB files ${ROOT}/*.h ${ROOT}/*.cpp)
set(problems "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
    if(header MATCHES "^archive/[^/]+$" OR header STREQUAL "platform/types.h"
       OR header MATCHES "^platform/(text|crtfile|kernel)/[^/]+$")
      if(NOT header MATCHES "/internal\\.h$")
        continue()
      endif()
    endif()
    file(RELATIVE_PATH shown ${ROOT}/.. ${file})
    list(APPEND problems "${shown}: includes \"${header}\", which the archive library may not use")
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Includes that the archive library does not allow:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
