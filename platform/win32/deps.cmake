# platform/win32: windows, message queue and message boxes over SDL2; the menu
# bar is drawn with OpenGL (libepoxy) over the presented picture.
pkg_check_modules(BRIVALTE_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(BRIVALTE_WIN32_EPOXY REQUIRED IMPORTED_TARGET epoxy)
target_link_libraries(platform PRIVATE PkgConfig::BRIVALTE_SDL2 PkgConfig::BRIVALTE_WIN32_EPOXY)
