# DirectShow stands on FFmpeg: libavformat demuxes, libavcodec decodes,
# libswscale converts to RGB24, libswresample converts the sound.
pkg_check_modules(BRIVALTE_DSHOW_FFMPEG REQUIRED IMPORTED_TARGET
    libavformat libavcodec libswscale libswresample libavutil)
target_link_libraries(platform PRIVATE PkgConfig::BRIVALTE_DSHOW_FFMPEG)
