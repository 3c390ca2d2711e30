# platform/imm: SDL2's text input; the composition is drawn over the presented
# picture through the Direct3D area's overlay helper (platform/d3d8/overlay.h).
pkg_check_modules(BRIVALTE_IMM_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(platform PRIVATE PkgConfig::BRIVALTE_IMM_SDL2)
