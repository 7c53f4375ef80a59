# The shell's own code that lives directly in src/: example files, website opener, window layout; and
# the constants generated from config/app.json.

set(QUANDREL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QUANDREL_GENERATED_DIR})
set(QUANDREL_CONFIG_JSON ${CMAKE_SOURCE_DIR}/config/app.json)
set(QUANDREL_CONFIG_HEADER ${QUANDREL_GENERATED_DIR}/app_config.h)
# Generated at configure time as well, so the header exists before anything compiles.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUANDREL_CONFIG_JSON})
execute_process(
  COMMAND ${CMAKE_COMMAND} -DCONFIG=${QUANDREL_CONFIG_JSON} -DHEADER=${QUANDREL_CONFIG_HEADER}
          -P ${CMAKE_SOURCE_DIR}/config/generate.cmake
  COMMAND_ERROR_IS_FATAL ANY)

add_library(qd_app
  ${CMAKE_SOURCE_DIR}/src/examples.cpp
  ${CMAKE_SOURCE_DIR}/src/website.cpp
  ${CMAKE_SOURCE_DIR}/src/window_layout.cpp
)
target_include_directories(qd_app PUBLIC ${CMAKE_SOURCE_DIR}/src ${QUANDREL_GENERATED_DIR})
target_link_libraries(qd_app PUBLIC qd_platform qd_records)
