# Fails when a platform file includes a header of a layer above its own.
# Run as: cmake -DROOT=<platform folder> [-DSTAMP=<file to touch>] -P check_layers.cmake
#
# A file in a layer's folder may include the headers of its own folder, of
# the layers below and platform/types.h. platform/ce.h, the program's view of
# everything, and the program's own headers are not for the layers. Files at
# the top of platform/ (the start-up) sit above every layer. A folder's
# internal.h is private to that folder.

set(CE_LAYERS text crtfile pixels kernel registry res core controls display)
set(CE_RANK_text 0)
set(CE_RANK_crtfile 0)
set(CE_RANK_pixels 0)
set(CE_RANK_kernel 1)
set(CE_RANK_registry 2)
set(CE_RANK_res 3)
set(CE_RANK_core 4)
set(CE_RANK_controls 5)
set(CE_RANK_display 6)

set(problems "")
foreach(layer IN LISTS CE_LAYERS)
  file(GLOB_RECURSE files ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(file IN LISTS files)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      file(RELATIVE_PATH shown ${ROOT}/.. ${file})
      if(header STREQUAL "platform/types.h")
        continue()
      endif()
      if(NOT header MATCHES "^platform/([^/]+)/")
        list(APPEND problems "${shown}: includes \"${header}\", which is not a layer's header")
        continue()
      endif()
      set(target ${CMAKE_MATCH_1})
      if(target STREQUAL layer)
        continue()
      endif()
      if(header MATCHES "/internal\\.h$")
        list(APPEND problems "${shown}: includes \"${header}\", which is private to platform/${target}/")
        continue()
      endif()
      if(NOT DEFINED CE_RANK_${target})
        list(APPEND problems "${shown}: includes \"${header}\", which is in no layer")
      elseif(NOT CE_RANK_${target} LESS CE_RANK_${layer})
        list(APPEND problems "${shown}: includes \"${header}\", but ${target} is not below ${layer}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Includes that the platform's layers do not allow:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
