# The web UI, built with Vite into package/ui/ when its sources or its npm
# packages changed since the last build; an unchanged UI is neither rebuilt
# nor repackaged. Its tools need Node.js 20.19 or later and the packages that
# tools/dev.sh installs (npm ci); without them package/ui/ stays as committed.
# Gives WEBUI_TOOLS (the UI can be built and tested), WEBUI_STAMP and the
# target webui (empty when the UI is not built here).
option(TARVO_WEBUI "Build the web UI into package/ui/" ON)
set(WEBUI_DIR ${PROJECT_SOURCE_DIR}/webui)
# npm rewrites it at each install.
set(WEBUI_PACKAGES ${WEBUI_DIR}/node_modules/.package-lock.json)

find_program(NODE_PROGRAM node)
find_program(NPM_PROGRAM npm)
set(WEBUI_TOOLS FALSE)
if(NODE_PROGRAM AND NPM_PROGRAM AND EXISTS ${WEBUI_PACKAGES})
  execute_process(COMMAND ${NODE_PROGRAM} --version OUTPUT_VARIABLE NODE_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX REPLACE "^v" "" NODE_VERSION "${NODE_VERSION}")
  if(NODE_VERSION VERSION_GREATER_EQUAL 20.19)
    set(WEBUI_TOOLS TRUE)
  endif()
endif()

set(WEBUI_STAMP "")
if(TARVO_WEBUI AND WEBUI_TOOLS)
  file(GLOB_RECURSE WEBUI_SOURCES CONFIGURE_DEPENDS ${WEBUI_DIR}/src/*)
  set(WEBUI_STAMP ${CMAKE_BINARY_DIR}/webui.stamp)
  add_custom_command(
    OUTPUT ${WEBUI_STAMP}
    COMMAND ${NPM_PROGRAM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${WEBUI_STAMP}
    WORKING_DIRECTORY ${WEBUI_DIR}
    DEPENDS ${WEBUI_SOURCES} ${WEBUI_DIR}/index.html ${WEBUI_DIR}/vite.config.js ${WEBUI_DIR}/package.json
            ${WEBUI_PACKAGES}
    COMMENT "Building the web UI into package/ui/"
    VERBATIM
  )
  add_custom_target(webui ALL DEPENDS ${WEBUI_STAMP})
else()
  # Nothing to build: package/ui/ is used as committed.
  add_custom_target(webui)
  if(TARVO_WEBUI)
    message(STATUS "Web UI: no Node.js 20.19+ with webui/node_modules (tools/dev.sh installs them); package/ui/ is used as committed")
  endif()
endif()
