# The Windows platform layer: every source but the entry point, which goes
# into the executable itself. Paths are relative to this file's folder.
set(NEVO_WINDOWS_PLATFORM_SOURCES
  "${CMAKE_CURRENT_LIST_DIR}/windows_platform.cc"
  "${CMAKE_CURRENT_LIST_DIR}/install_windows.cc"
  "${CMAKE_CURRENT_LIST_DIR}/run_windows.cc"
  "${CMAKE_CURRENT_LIST_DIR}/text.cc"
  "${CMAKE_CURRENT_LIST_DIR}/webview_window.cc")
set(NEVO_WINDOWS_MAIN "${CMAKE_CURRENT_LIST_DIR}/main.cc")
# System libraries the layer calls.
set(NEVO_WINDOWS_PLATFORM_LIBS ole32 uuid shell32 comdlg32 user32 advapi32 bcrypt shlwapi)
