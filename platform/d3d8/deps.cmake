# Direct3D 8 stands on OpenGL 3.3 core through libepoxy, on the SDL2 window.
pkg_check_modules(BRIVALTE_D3D8_EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(BRIVALTE_D3D8_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(platform PUBLIC PkgConfig::BRIVALTE_D3D8_EPOXY PkgConfig::BRIVALTE_D3D8_SDL2)
