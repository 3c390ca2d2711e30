// Inside the DirectShow area: the FFmpeg functions the filter graph and the
// movie writer call, taken from FFmpeg's libraries when the first graph or
// movie needs them rather than linked into the program. The libraries bring
// a hundred-odd libraries of their own, whose loading and relocation would
// otherwise cost every start of the engine about 50 ms before its first
// frame, and most runs show their first movie only later, or never.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// Each function with the library that holds it.
#define BRIVALTE_FFMPEG_FUNCTIONS(X)                                                               \
    X(AvUtil, av_log_set_level)                                                                    \
    X(AvUtil, av_frame_alloc)                                                                      \
    X(AvUtil, av_frame_free)                                                                       \
    X(AvUtil, av_frame_unref)                                                                      \
    X(AvUtil, av_frame_get_buffer)                                                                 \
    X(AvUtil, av_channel_layout_default)                                                           \
    X(AvUtil, av_channel_layout_copy)                                                              \
    X(AvUtil, av_dict_set)                                                                         \
    X(AvUtil, av_dict_free)                                                                        \
    X(AvCodec, avcodec_find_decoder)                                                               \
    X(AvCodec, avcodec_find_encoder)                                                               \
    X(AvCodec, avcodec_alloc_context3)                                                             \
    X(AvCodec, avcodec_free_context)                                                               \
    X(AvCodec, avcodec_parameters_to_context)                                                      \
    X(AvCodec, avcodec_parameters_from_context)                                                    \
    X(AvCodec, avcodec_open2)                                                                      \
    X(AvCodec, avcodec_flush_buffers)                                                              \
    X(AvCodec, avcodec_send_packet)                                                                \
    X(AvCodec, avcodec_receive_frame)                                                              \
    X(AvCodec, avcodec_send_frame)                                                                 \
    X(AvCodec, avcodec_receive_packet)                                                             \
    X(AvCodec, av_packet_alloc)                                                                    \
    X(AvCodec, av_packet_free)                                                                     \
    X(AvCodec, av_packet_unref)                                                                    \
    X(AvCodec, av_packet_rescale_ts)                                                               \
    X(AvFormat, avformat_alloc_context)                                                            \
    X(AvFormat, avformat_open_input)                                                               \
    X(AvFormat, avformat_find_stream_info)                                                         \
    X(AvFormat, avformat_close_input)                                                              \
    X(AvFormat, av_find_best_stream)                                                               \
    X(AvFormat, av_read_frame)                                                                     \
    X(AvFormat, av_seek_frame)                                                                     \
    X(AvFormat, avformat_alloc_output_context2)                                                    \
    X(AvFormat, avformat_free_context)                                                             \
    X(AvFormat, avformat_new_stream)                                                               \
    X(AvFormat, avformat_write_header)                                                             \
    X(AvFormat, av_interleaved_write_frame)                                                        \
    X(AvFormat, av_write_trailer)                                                                  \
    X(AvFormat, avio_open)                                                                         \
    X(AvFormat, avio_open2)                                                                        \
    X(AvFormat, avio_closep)                                                                       \
    X(SwScale, sws_getContext)                                                                     \
    X(SwScale, sws_getCachedContext)                                                               \
    X(SwScale, sws_scale)                                                                          \
    X(SwScale, sws_freeContext)                                                                    \
    X(SwResample, swr_alloc_set_opts2)                                                             \
    X(SwResample, swr_set_matrix)                                                                  \
    X(SwResample, swr_init)                                                                        \
    X(SwResample, swr_free)                                                                        \
    X(SwResample, swr_get_out_samples)                                                             \
    X(SwResample, swr_convert)

// The functions, each of the type its header declares.
struct FfmpegFunctions {
#define BRIVALTE_FFMPEG_MEMBER(library, name) decltype(&::name) name = nullptr;
    BRIVALTE_FFMPEG_FUNCTIONS(BRIVALTE_FFMPEG_MEMBER)
#undef BRIVALTE_FFMPEG_MEMBER
};

// Filled by the first successful LoadFfmpeg and unchanged afterwards.
extern FfmpegFunctions Ffmpeg;

// Loads FFmpeg's libraries (the versions the program was built against) and
// their functions into Ffmpeg, once for the process; any thread may call it.
// 1 when every function is there; 0, with the reason said once on standard
// error, when a library or a function is missing (then no movie plays).
int LoadFfmpeg();
