# platform/win32: windows, message queue and message boxes over SDL2; the menu
# bar is drawn over the presented picture through the Direct3D area's overlay
# helper (platform/d3d8/overlay.h).
pkg_check_modules(BRIVALTE_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(platform PRIVATE PkgConfig::BRIVALTE_SDL2)
# Xlib beneath SDL's X11 driver: a window's real size, full screen without a
# window manager, the X error handler (platform/win32/x11_window.cpp).
pkg_check_modules(BRIVALTE_X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(platform PRIVATE PkgConfig::BRIVALTE_X11)
