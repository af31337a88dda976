# Fails when a source includes a project header against the module graph (docs/architecture.md).
# Run as: cmake -DSOURCE_DIR=<repo> -P tools/check_includes.cmake
#
# room                  may include (project headers)
# draw                  draw
# common                common
# expr                  expr
# interval              interval expr
# plot2d                plot2d interval expr draw common
# render3d              render3d expr draw common
# polytope4d            polytope4d render3d expr draw common
# data                  data expr common
# doc                   doc polytope4d render3d plot2d expr draw common
# fileio                fileio
# export                export fileio plot2d render3d polytope4d interval expr draw
# app (state)           app/<file> data doc fileio export plot2d render3d polytope4d interval expr draw common
# app/platform          the above and app/platform
# app/ui                the above and app/ui
# app/shells            the above and app/shells
# main                  app/cli.h app/shells/window.h
set(MODULES draw common expr interval plot2d render3d polytope4d data doc fileio export)
set(ALLOW_draw draw)
set(ALLOW_common common)
set(ALLOW_expr expr)
set(ALLOW_interval interval expr)
set(ALLOW_plot2d plot2d interval expr draw common)
set(ALLOW_render3d render3d expr draw common)
set(ALLOW_polytope4d polytope4d render3d expr draw common)
set(ALLOW_data data expr common)
set(ALLOW_doc doc polytope4d render3d plot2d expr draw common)
set(ALLOW_fileio fileio)
set(ALLOW_export export fileio plot2d render3d polytope4d interval expr draw common)
set(STATE_ALLOW app data doc fileio export plot2d render3d polytope4d interval expr draw common)

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(failures "")
foreach(f IN LISTS files)
  string(REGEX MATCH "^[^/]+" room "${f}")
  if(room STREQUAL "app")
    if(f MATCHES "^app/ui/")
      set(room "app/ui")
    elseif(f MATCHES "^app/platform/")
      set(room "app/platform")
    elseif(f MATCHES "^app/shells/")
      set(room "app/shells")
    endif()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${f} lines REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" inc "${line}")
    string(REGEX MATCH "^[^/]+" target "${inc}")
    if(NOT inc MATCHES "/")
      continue() # a header beside the file
    endif()
    set(ok FALSE)
    if(room STREQUAL "main")
      if(inc STREQUAL "app/cli.h" OR inc STREQUAL "app/shells/window.h")
        set(ok TRUE)
      endif()
    elseif(room MATCHES "^app")
      list(FIND STATE_ALLOW "${target}" i)
      if(NOT i EQUAL -1)
        set(ok TRUE)
      endif()
      # The state room sees only the top level of app; platform adds app/platform; ui adds both; the
      # shells add themselves.
      if(inc MATCHES "^app/ui/" AND NOT (room STREQUAL "app/ui" OR room STREQUAL "app/shells"))
        set(ok FALSE)
      endif()
      if(inc MATCHES "^app/platform/" AND room STREQUAL "app")
        set(ok FALSE)
      endif()
      if(inc MATCHES "^app/shells/" AND NOT room STREQUAL "app/shells")
        set(ok FALSE)
      endif()
    else()
      list(FIND ALLOW_${room} "${target}" i)
      if(NOT i EQUAL -1)
        set(ok TRUE)
      endif()
    endif()
    if(NOT ok)
      string(APPEND failures "  src/${f} includes \"${inc}\", which ${room} may not include\n")
    endif()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "Includes against the module graph (see docs/architecture.md):\n${failures}")
endif()
