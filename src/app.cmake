# The shell's own code that lives directly in src/: example files, website opener, window layout.
add_library(qd_app ${CMAKE_SOURCE_DIR}/src/app_pending.cpp)
target_include_directories(qd_app PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(qd_app PUBLIC qd_platform qd_records)
