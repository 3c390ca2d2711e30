# DirectSound mixes into one SDL2 audio device.
pkg_check_modules(BRIVALTE_DSOUND_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(platform PUBLIC PkgConfig::BRIVALTE_DSOUND_SDL2)
