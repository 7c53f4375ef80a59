# The desktop program: src/main.cpp over the GTK host in src/platform/gtk, with the front end's
# build output compressed and embedded.
enable_language(ASM)

# Build tool: compresses the front end's files and writes the embedding assembler file and table.
add_executable(asset_pack ${CMAKE_SOURCE_DIR}/src/platform/gtk/pack/asset_pack.cpp)
target_link_libraries(asset_pack PRIVATE PkgConfig::BROTLI)
set_target_properties(asset_pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools-host)

set(QUANDREL_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
option(QUANDREL_FRONTEND_BUILD "Build the front end (npm run build) before embedding it" ON)
set(QUANDREL_FRONTEND_DIST ${QUANDREL_FRONTEND_DIR}/dist CACHE PATH "The front end's build output to embed")
set(asset_out ${CMAKE_BINARY_DIR}/generated/assets)
set(asset_outputs ${asset_out}/assets_data.S ${asset_out}/assets_table.cpp)

set(asset_commands)
set(asset_depends asset_pack)
if(QUANDREL_FRONTEND_BUILD AND EXISTS ${QUANDREL_FRONTEND_DIR}/package.json)
  file(GLOB_RECURSE frontend_sources CONFIGURE_DEPENDS
    ${QUANDREL_FRONTEND_DIR}/src/* ${QUANDREL_FRONTEND_DIR}/public/* ${QUANDREL_FRONTEND_DIR}/build/*.ts)
  list(APPEND asset_depends ${frontend_sources} ${QUANDREL_FRONTEND_DIR}/index.html
       ${QUANDREL_FRONTEND_DIR}/package.json ${QUANDREL_FRONTEND_DIR}/vite.config.ts
       ${CMAKE_SOURCE_DIR}/config/app.json)
  list(APPEND asset_commands COMMAND npm run build --silent)
endif()

add_custom_command(
  OUTPUT ${asset_outputs}
  ${asset_commands}
  COMMAND $<TARGET_FILE:asset_pack> ${QUANDREL_FRONTEND_DIST} ${asset_out}
  DEPENDS ${asset_depends}
  WORKING_DIRECTORY ${QUANDREL_FRONTEND_DIR}
  COMMENT "Building and embedding the front end"
  VERBATIM)

# The default window icon, built into the program.
set(icon_asm ${CMAKE_BINARY_DIR}/generated/window_icon.S)
file(WRITE ${icon_asm}.in "/* Generated: the default window icon. */
.section .rodata.qd_icon,\"a\",@progbits
.balign 16
.globl qd_window_icon_png
.hidden qd_window_icon_png
qd_window_icon_png:
.incbin \"${CMAKE_SOURCE_DIR}/config/icons/128x128.png\"
.globl qd_window_icon_png_end
.hidden qd_window_icon_png_end
qd_window_icon_png_end:
.section .note.GNU-stack,\"\",@progbits
")
configure_file(${icon_asm}.in ${icon_asm} COPYONLY)
set_source_files_properties(${icon_asm} PROPERTIES OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/config/icons/128x128.png)

# The host layer; also linked by the host's tests.
file(GLOB host_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/gtk/*.cpp)
add_library(qd_host STATIC ${host_sources})
target_include_directories(qd_host PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qd_host PUBLIC qd_platform qd_records qd_app PkgConfig::GTK PkgConfig::WEBKIT
  PkgConfig::BROTLI)

# The embedded front end and icon, as one library (the program and the asset benchmark link it).
add_library(qd_embedded STATIC ${asset_outputs} ${icon_asm})
set_source_files_properties(${asset_out}/assets_data.S PROPERTIES OBJECT_DEPENDS ${asset_out}/assets_table.cpp)
target_link_libraries(qd_embedded PUBLIC qd_host)

add_executable(quandrel ${CMAKE_SOURCE_DIR}/src/main.cpp)
# Whole archive: the icon symbols are only referenced weakly.
target_link_libraries(quandrel PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,qd_embedded>" qd_host qd_commands)
target_compile_definitions(quandrel PRIVATE QUANDREL_SOURCE_ROOT="${QUANDREL_SOURCE_ROOT}"
                                           QUANDREL_BUILD_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
