# Fails when a file of app/ reaches minizip: ZIP is archive/'s, so neither
# an app/ file nor any header it includes, however deep, may include
# minizip's headers or the platform's bridge to them (crtfile/zipio.h).
# Run as: cmake -DROOT=<source folder> [-DSTAMP=<file to touch>] -P check_app.cmake

cmake_policy(SET CMP0057 NEW)

file(GLOB files ${ROOT}/app/*.h ${ROOT}/app/*.cpp)
set(problems "")
foreach(file IN LISTS files)
  file(RELATIVE_PATH shown ${ROOT} ${file})
  # The headers reached from this file, each looked at once, with the
  # chain that reached it.
  set(pending ${shown})
  set(seen ${shown})
  set(via_${shown} ${shown})
  while(pending)
    list(POP_FRONT pending current)
    file(STRINGS ${ROOT}/${current} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" header "${line}")
      if(header MATCHES "^minizip/" OR header MATCHES "^(unzip|zip|ioapi|mztools|crypt)\\.h$"
         OR header STREQUAL "platform/crtfile/zipio.h")
        list(APPEND problems "${via_${current}} includes ${header}")
      elseif(line MATCHES "\"" AND EXISTS ${ROOT}/${header} AND NOT header IN_LIST seen)
        list(APPEND seen ${header})
        list(APPEND pending ${header})
        set(via_${header} "${via_${current}} > ${header}")
      endif()
    endforeach()
  endwhile()
endforeach()

if(problems)
  list(REMOVE_DUPLICATES problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "app/ reaches minizip, which only archive/ may use:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
