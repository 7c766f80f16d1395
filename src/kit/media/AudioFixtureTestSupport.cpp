#include "kit/media/AudioFixtureTestSupport.h"

#include <cmath>
#include <algorithm>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "kit/media/FFmpegHandles.h"

namespace kit::test {

namespace {

std::string describe(const char* step, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(step) + ": " + text;
}

// Sends `frame` (null: the end) and keeps every packet the encoder gives.
int encode(AVCodecContext* codec, AVFrame* frame, AVPacket* packet,
           std::vector<ffmpeg::Packet>& packets) {
    int result = avcodec_send_frame(codec, frame);
    if (result < 0)
        return result;
    for (;;) {
        result = avcodec_receive_packet(codec, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return 0;
        if (result < 0)
            return result;
        packets.emplace_back(av_packet_clone(packet));
        av_packet_unref(packet);
    }
}

}  // namespace

bool writeToneMP4(const std::string& path, const ToneFixture& fixture, std::string& error) {
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are no news to a test
    AVFormatContext* raw = nullptr;
    int result = avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str());
    if (result < 0) {
        error = describe("output", result);
        return false;
    }
    ffmpeg::OutputContext output(raw);
    const bool audio = fixture.withAudio;
    const AVCodec* encoder = avcodec_find_encoder(audio ? AV_CODEC_ID_AAC : AV_CODEC_ID_MPEG4);
    if (!encoder) {
        error = "no encoder";
        return false;
    }
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    ffmpeg::CodecContext codec(avcodec_alloc_context3(encoder));
    ffmpeg::Packet packet(av_packet_alloc());
    ffmpeg::Frame frame(av_frame_alloc());
    if (!stream || !codec || !packet || !frame) {
        error = "out of memory";
        return false;
    }
    const int frameRate = 10;
    if (audio) {
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = fixture.sampleRate;
        av_channel_layout_default(&codec->ch_layout, fixture.channels);
        codec->bit_rate = 32000 * fixture.channels;
        codec->time_base = AVRational{1, fixture.sampleRate};
    } else {
        codec->width = 64;
        codec->height = 48;
        codec->pix_fmt = AV_PIX_FMT_YUV420P;
        codec->time_base = AVRational{1, frameRate};
        codec->gop_size = 10;
    }
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((result = avcodec_open2(codec.get(), encoder, nullptr)) < 0 ||
        (result = avcodec_parameters_from_context(stream->codecpar, codec.get())) < 0) {
        error = describe("encoder", result);
        return false;
    }
    stream->time_base = codec->time_base;
    if ((result = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0 ||
        (result = avformat_write_header(output.get(), nullptr)) < 0) {
        error = describe("header", result);
        return false;
    }

    if (audio) {
        frame->format = codec->sample_fmt;
        frame->nb_samples = codec->frame_size;
        frame->sample_rate = codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
    } else {
        frame->format = codec->pix_fmt;
        frame->width = codec->width;
        frame->height = codec->height;
    }
    if ((result = av_frame_get_buffer(frame.get(), 0)) < 0) {
        error = describe("frame", result);
        return false;
    }
    std::vector<ffmpeg::Packet> packets;
    const long total = audio ? std::lround(fixture.seconds * fixture.sampleRate)
                             : std::lround(fixture.seconds * frameRate);
    for (long at = 0; at < total;) {
        if ((result = av_frame_make_writable(frame.get())) < 0) {
            error = describe("frame", result);
            return false;
        }
        if (audio) {
            long count = std::min<long>(codec->frame_size, total - at);
            frame->nb_samples = static_cast<int>(count);
            for (int c = 0; c < fixture.channels; ++c) {
                auto* samples = reinterpret_cast<float*>(frame->data[c]);
                double pitch = 330.0 + 110.0 * c;
                for (long i = 0; i < count; ++i)
                    samples[i] = static_cast<float>(
                        0.4 * std::sin(2 * M_PI * pitch * static_cast<double>(at + i) /
                                       fixture.sampleRate));
            }
            frame->pts = at;
            at += count;
        } else {
            for (int plane = 0; plane < 3; ++plane) {
                int rows = plane == 0 ? codec->height : codec->height / 2;
                for (int y = 0; y < rows; ++y)
                    for (int x = 0; x < frame->linesize[plane]; ++x)
                        frame->data[plane][y * frame->linesize[plane] + x] =
                            static_cast<std::uint8_t>(plane == 0 ? (x * 4 + y + at) : 128);
            }
            frame->pts = at;
            ++at;
        }
        if ((result = encode(codec.get(), frame.get(), packet.get(), packets)) < 0) {
            error = describe("encode", result);
            return false;
        }
    }
    if ((result = encode(codec.get(), nullptr, packet.get(), packets)) < 0) {
        error = describe("encode", result);
        return false;
    }
    // Each pass of the stream comes after the last, in time: an audio pass lasts its packets'
    // frames (the encoder's priming and padding included), a video pass its pictures.
    const int repeats = std::max(1, fixture.repeats);
    const std::int64_t span =
        audio ? static_cast<std::int64_t>(packets.size()) * codec->frame_size : total;
    for (int pass = 0; pass < repeats; ++pass) {
        for (auto& kept : packets) {
            AVPacket* copy = av_packet_clone(kept.get());
            ffmpeg::Packet owner(copy);
            if (copy->pts != AV_NOPTS_VALUE)
                copy->pts += span * pass;
            if (copy->dts != AV_NOPTS_VALUE)
                copy->dts += span * pass;
            if (audio && repeats > 1)
                copy->duration = codec->frame_size;
            av_packet_rescale_ts(copy, codec->time_base, stream->time_base);
            copy->stream_index = stream->index;
            if ((result = av_interleaved_write_frame(output.get(), copy)) < 0) {
                error = describe("write", result);
                return false;
            }
        }
    }
    if ((result = av_write_trailer(output.get())) < 0) {
        error = describe("trailer", result);
        return false;
    }
    return true;
}

}  // namespace kit::test
