# platform/imm: SDL2's text input; the composition is drawn with OpenGL
# (libepoxy) over the presented picture.
pkg_check_modules(BRIVALTE_IMM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(BRIVALTE_IMM_EPOXY REQUIRED IMPORTED_TARGET epoxy)
target_link_libraries(platform PRIVATE PkgConfig::BRIVALTE_IMM_SDL2 PkgConfig::BRIVALTE_IMM_EPOXY)
