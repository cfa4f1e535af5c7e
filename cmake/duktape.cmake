# Duktape as Debian installs it, compiled into the host as C++ so that engine
# errors unwind as C++ exceptions and run destructors. The installed
# configuration header is adapted at build time and forced in ahead of the
# installed one; nothing of the engine is kept in the repository.
set(DUKTAPE_SOURCE_DIR /usr/share/duktape)
if(NOT EXISTS ${DUKTAPE_SOURCE_DIR}/duktape.c)
  message(FATAL_ERROR "Duktape sources not found in ${DUKTAPE_SOURCE_DIR}: install the package duktape-dev")
endif()
file(STRINGS /usr/include/duktape.h DUKTAPE_VERSION_LINE REGEX "^#define DUK_VERSION ")
if(NOT DUKTAPE_VERSION_LINE MATCHES "20700L")
  message(FATAL_ERROR "Duktape 2.7 is required (${DUKTAPE_VERSION_LINE})")
endif()

set(DUKTAPE_GEN_DIR ${CMAKE_BINARY_DIR}/gen/duktape)
file(READ ${DUKTAPE_SOURCE_DIR}/duk_config.h DUK_CONFIG)
foreach(option DUK_USE_CPP_EXCEPTIONS DUK_USE_FASTINT DUK_USE_JSON_STRINGIFY_FASTPATH)
  # A header of another form would silently give an engine that longjmps past destructors.
  string(FIND "${DUK_CONFIG}" "\n#undef ${option}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${DUKTAPE_SOURCE_DIR}/duk_config.h has no line '#undef ${option}' to turn on")
  endif()
  string(REPLACE "\n#undef ${option}\n" "\n#define ${option}\n" DUK_CONFIG "${DUK_CONFIG}")
endforeach()
# Local time offsets come from the host's provider, in the engine's unit.
string(REPLACE "\n#undef DUK_USE_DATE_GET_LOCAL_TZOFFSET\n"
  "\nduk_int_t tarvo_local_time_offset(duk_double_t d);\n#define DUK_USE_DATE_GET_LOCAL_TZOFFSET(d) tarvo_local_time_offset((d))\n"
  DUK_CONFIG "${DUK_CONFIG}")
if(NOT DUK_CONFIG MATCHES "tarvo_local_time_offset")
  message(FATAL_ERROR "${DUKTAPE_SOURCE_DIR}/duk_config.h has no line '#undef DUK_USE_DATE_GET_LOCAL_TZOFFSET' to replace")
endif()
file(WRITE ${DUKTAPE_GEN_DIR}/duk_config.h.new "${DUK_CONFIG}")
configure_file(${DUKTAPE_GEN_DIR}/duk_config.h.new ${DUKTAPE_GEN_DIR}/duk_config.h COPYONLY)
file(WRITE ${DUKTAPE_GEN_DIR}/duktape_unit.cpp.new
  "#define DUK_COMPILING_DUKTAPE\n#include \"${DUKTAPE_GEN_DIR}/duk_config.h\"\n#include \"${DUKTAPE_SOURCE_DIR}/duktape.c\"\n#include \"${PROJECT_SOURCE_DIR}/host/engine_local_time.cpp\"\n")
configure_file(${DUKTAPE_GEN_DIR}/duktape_unit.cpp.new ${DUKTAPE_GEN_DIR}/duktape_unit.cpp COPYONLY)

add_library(duktape STATIC ${DUKTAPE_GEN_DIR}/duktape_unit.cpp)
target_compile_options(duktape PRIVATE -w)
# The idle agent spends most of its time in the interpreter: its steps run
# a little faster at -O3. The sanitizer builds keep their own level.
if(NOT TARVO_SANITIZER)
  target_compile_options(duktape PRIVATE -O3)
endif()
target_compile_options(duktape INTERFACE -include ${DUKTAPE_GEN_DIR}/duk_config.h)
target_include_directories(duktape PUBLIC ${DUKTAPE_SOURCE_DIR})
target_link_libraries(duktape PUBLIC m)
