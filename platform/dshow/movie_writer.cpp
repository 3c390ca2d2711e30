// The AVI movie writer for tests, benchmarks and the sample game: MJPEG video
// in full-range 4:2:0 and PCM sound, interleaved by libavformat.
#include "platform/dshow/movie_writer.h"

#include "platform/dshow/ffmpeg_library.h"

#include <vector>

namespace {

// Writes an AVI file with MJPEG video and, when a sound rate is given, 16-bit PCM sound, using
// FFmpeg through the Ffmpeg function table. The caller's callbacks fill RGB pixels and samples on
// demand, and Encode turns each filled frame into packets for the muxer. Writer holds the FFmpeg
// objects for one movie and releases them on whichever return ends the call. The order is fixed:
// streams and codecs are set up, then the file is opened and the header written, then frames go
// in, both encoders are flushed and the trailer ends the file.
struct Writer {
    AVFormatContext* Format = nullptr;
    AVCodecContext* VideoCodec = nullptr;
    AVCodecContext* SoundCodec = nullptr;
    AVStream* VideoStream = nullptr;
    AVStream* SoundStream = nullptr;
    SwsContext* Scaler = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    // Borrowed from the caller and may be null, in which case Fail drops the message.
    std::string* Error;

    explicit Writer(std::string* error) : Error(error) {}
    // Runs after partial setup too, so it has to cope with members that are still null.
    ~Writer() {
        if (Scaler) Ffmpeg.sws_freeContext(Scaler);
        Ffmpeg.av_frame_free(&Frame);
        Ffmpeg.av_packet_free(&Packet);
        Ffmpeg.avcodec_free_context(&VideoCodec);
        Ffmpeg.avcodec_free_context(&SoundCodec);
        if (Format) {
            // avformat_free_context does not close the file handle, so it is closed first.
            if (Format->pb) Ffmpeg.avio_closep(&Format->pb);
            Ffmpeg.avformat_free_context(Format);
        }
    }

    // Returns 0 so that a caller can record the message and leave in one statement.
    int Fail(const char* what) {
        if (Error) *Error = what;
        return 0;
    }

    // Sends one frame (or NULL to flush) and writes every packet it gives.
    int Encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        if (Ffmpeg.avcodec_send_frame(codec, frame) < 0) return Fail("the encoder refused a frame");
        for (;;) {
            int r = Ffmpeg.avcodec_receive_packet(codec, Packet);
            // EAGAIN means the encoder wants another frame, and EOF that a flush is complete; both
            // count as success.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 1;
            if (r < 0) return Fail("the encoder failed");
            // Packets carry codec ticks, but avformat_write_header may have changed the stream's
            // time base, so times are converted here.
            Ffmpeg.av_packet_rescale_ts(Packet, codec->time_base, stream->time_base);
            Packet->stream_index = stream->index;
            if (Ffmpeg.av_interleaved_write_frame(Format, Packet) < 0)
                return Fail("cannot write the file");
        }
    }
};

} // namespace

// Returns 1 on success, or 0 with a message in error if that is not null.
int WriteMovieFile(const std::string& hostPath, const MovieWriterSpec& spec,
                   const MovieFrameMaker& frames, const MovieSoundMaker& sound,
                   std::string* error) {
    if (!LoadFfmpeg()) {
        if (error) *error = "FFmpeg's libraries cannot be loaded";
        return 0;
    }
    // Created only after the libraries load, because its destructor calls through Ffmpeg.
    Writer w(error);
    if (spec.Width <= 0 || spec.Height <= 0 || spec.FramesPerSecond <= 0 || spec.FrameCount <= 0)
        return w.Fail("bad movie size");
    if (Ffmpeg.avformat_alloc_output_context2(&w.Format, nullptr, "avi", hostPath.c_str()) < 0)
        return w.Fail("no AVI muxer");

    const AVCodec* mjpeg = Ffmpeg.avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!mjpeg) return w.Fail("no MJPEG encoder");
    w.VideoStream = Ffmpeg.avformat_new_stream(w.Format, nullptr);
    w.VideoCodec = Ffmpeg.avcodec_alloc_context3(mjpeg);
    if (!w.VideoStream || !w.VideoCodec) return w.Fail("out of memory");
    w.VideoCodec->width = spec.Width;
    w.VideoCodec->height = spec.Height;
    w.VideoCodec->time_base = AVRational{1, spec.FramesPerSecond};
    w.VideoCodec->framerate = AVRational{spec.FramesPerSecond, 1};
    w.VideoCodec->pix_fmt = AV_PIX_FMT_YUVJ420P;
    w.VideoCodec->color_range = AVCOL_RANGE_JPEG;
    // Selects a fixed quantizer, here 3 scaled to lambda units, instead of a target bit rate.
    w.VideoCodec->flags |= AV_CODEC_FLAG_QSCALE;
    w.VideoCodec->global_quality = FF_QP2LAMBDA * 3;
    if (w.Format->oformat->flags & AVFMT_GLOBALHEADER)
        w.VideoCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (Ffmpeg.avcodec_open2(w.VideoCodec, mjpeg, nullptr) < 0) return w.Fail("cannot open MJPEG");
    // Copied after the codec is opened, since opening can fill in extra data that the header
    // needs.
    Ffmpeg.avcodec_parameters_from_context(w.VideoStream->codecpar, w.VideoCodec);
    w.VideoStream->time_base = w.VideoCodec->time_base;

    // A rate of zero or less makes a silent movie; SoundCodec then stays null, which later steps
    // test.
    if (spec.SoundRate > 0) {
        const AVCodec* pcm = Ffmpeg.avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (!pcm) return w.Fail("no PCM encoder");
        w.SoundStream = Ffmpeg.avformat_new_stream(w.Format, nullptr);
        w.SoundCodec = Ffmpeg.avcodec_alloc_context3(pcm);
        if (!w.SoundStream || !w.SoundCodec) return w.Fail("out of memory");
        w.SoundCodec->sample_fmt = AV_SAMPLE_FMT_S16;
        w.SoundCodec->sample_rate = spec.SoundRate;
        Ffmpeg.av_channel_layout_default(&w.SoundCodec->ch_layout, spec.SoundChannels);
        w.SoundCodec->time_base = AVRational{1, spec.SoundRate};
        if (Ffmpeg.avcodec_open2(w.SoundCodec, pcm, nullptr) < 0) return w.Fail("cannot open PCM");
        Ffmpeg.avcodec_parameters_from_context(w.SoundStream->codecpar, w.SoundCodec);
        w.SoundStream->time_base = w.SoundCodec->time_base;
    }

    if (Ffmpeg.avio_open(&w.Format->pb, hostPath.c_str(), AVIO_FLAG_WRITE) < 0)
        return w.Fail("cannot create the file");
    if (Ffmpeg.avformat_write_header(w.Format, nullptr) < 0)
        return w.Fail("cannot write the header");

    w.Frame = Ffmpeg.av_frame_alloc();
    w.Packet = Ffmpeg.av_packet_alloc();
    w.Scaler =
        Ffmpeg.sws_getContext(spec.Width, spec.Height, AV_PIX_FMT_RGB24, spec.Width, spec.Height,
                              AV_PIX_FMT_YUVJ420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!w.Frame || !w.Packet || !w.Scaler) return w.Fail("out of memory");
    // Rows are packed with no padding: 640x480 takes 921600 bytes at a stride of 1920. The cast
    // comes first so that the product is not computed in int.
    std::vector<unsigned char> rgb(static_cast<size_t>(spec.Width) * spec.Height * 3);
    long long soundDone = 0;
    for (int n = 0; n < spec.FrameCount; ++n) {
        frames(n, rgb.data());
        AVFrame* f = w.Frame;
        // One AVFrame serves both pictures and sound, so it is cleared before each use, and
        // av_frame_get_buffer then attaches a new buffer.
        Ffmpeg.av_frame_unref(f);
        f->format = AV_PIX_FMT_YUVJ420P;
        f->width = spec.Width;
        f->height = spec.Height;
        if (Ffmpeg.av_frame_get_buffer(f, 0) < 0) return w.Fail("out of memory");
        const uint8_t* src[1] = {rgb.data()};
        int srcStride[1] = {spec.Width * 3};
        Ffmpeg.sws_scale(w.Scaler, src, srcStride, 0, spec.Height, f->data, f->linesize);
        // Video time counts frames, matching the 1/FramesPerSecond time base; sound time below
        // counts samples.
        f->pts = n;
        if (!w.Encode(w.VideoCodec, w.VideoStream, f)) return 0;

        if (w.SoundCodec) {
            // The sound up to the end of this frame.
            long long until = static_cast<long long>(n + 1) * spec.SoundRate / spec.FramesPerSecond;
            // Taking the difference of running totals keeps rounding from building up. At 44100 Hz
            // and 24 frames per second, the first frame gets 1837 samples and the second 1838,
            // 3675 in all.
            int count = static_cast<int>(until - soundDone);
            // With fewer samples than frames per second, some frames get none; soundDone stays
            // put, so nothing is lost.
            if (count <= 0) continue;
            Ffmpeg.av_frame_unref(f);
            f->format = AV_SAMPLE_FMT_S16;
            f->sample_rate = spec.SoundRate;
            Ffmpeg.av_channel_layout_copy(&f->ch_layout, &w.SoundCodec->ch_layout);
            f->nb_samples = count;
            if (Ffmpeg.av_frame_get_buffer(f, 0) < 0) return w.Fail("out of memory");
            sound(soundDone, reinterpret_cast<short*>(f->data[0]), count);
            f->pts = soundDone;
            soundDone = until;
            if (!w.Encode(w.SoundCodec, w.SoundStream, f)) return 0;
        }
    }
    // A null frame drains packets the encoder still holds, which must happen before the trailer.
    if (!w.Encode(w.VideoCodec, w.VideoStream, nullptr)) return 0;
    if (w.SoundCodec && !w.Encode(w.SoundCodec, w.SoundStream, nullptr)) return 0;
    if (Ffmpeg.av_write_trailer(w.Format) < 0) return w.Fail("cannot finish the file");
    return 1;
}
