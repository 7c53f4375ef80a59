# The program started without a display stops with its start-up failure message and status 101.
#   cmake -DPROGRAM=<quandrel> -P startup_without_display.cmake
execute_process(
  COMMAND env -u DISPLAY -u WAYLAND_DISPLAY ${PROGRAM}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT rc EQUAL 101)
  message(FATAL_ERROR "exit status ${rc}, expected 101 (stderr: ${err})")
endif()
if(NOT err MATCHES "^Quandrel启动失败: ")
  message(FATAL_ERROR "unexpected message: ${err}")
endif()
