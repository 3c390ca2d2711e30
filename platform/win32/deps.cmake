# platform/win32: windows, message queue and message boxes over SDL2; the menu
# bar is drawn over the presented picture through the Direct3D area's overlay
# helper (platform/d3d8/overlay.h).
pkg_check_modules(BRIVALTE_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(platform PRIVATE PkgConfig::BRIVALTE_SDL2)
