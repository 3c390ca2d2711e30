# DirectShow stands on FFmpeg: libavformat demuxes, libavcodec decodes,
# libswscale converts to RGB24, libswresample converts the sound. Only the
# headers are used at build time: the libraries are loaded when the first
# movie needs them (ffmpeg_library.h says why).
pkg_check_modules(BRIVALTE_DSHOW_FFMPEG REQUIRED
    libavformat libavcodec libswscale libswresample libavutil)
target_include_directories(platform PRIVATE ${BRIVALTE_DSHOW_FFMPEG_INCLUDE_DIRS})
target_compile_options(platform PRIVATE ${BRIVALTE_DSHOW_FFMPEG_CFLAGS_OTHER})
target_link_libraries(platform PRIVATE ${CMAKE_DL_LIBS})
