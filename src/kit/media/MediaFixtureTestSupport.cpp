#include "kit/media/MediaFixtureTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}
#include <openssl/evp.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

namespace kit::test {

namespace {

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FormatFree {
    void operator()(AVFormatContext* f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

struct Track {
    std::unique_ptr<AVCodecContext, CodecFree> codec;
    AVStream* stream = nullptr;
    std::int64_t next = 0;  // next pts in the codec's time base
};

std::string describe(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof(text));
    return text;
}

bool drain(AVFormatContext* format, Track& track, AVFrame* frame, std::string* error) {
    if (int r = avcodec_send_frame(track.codec.get(), frame); r < 0) {
        *error = "send frame: " + describe(r);
        return false;
    }
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    for (;;) {
        int r = avcodec_receive_packet(track.codec.get(), packet.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) {
            *error = "receive packet: " + describe(r);
            return false;
        }
        av_packet_rescale_ts(packet.get(), track.codec->time_base, track.stream->time_base);
        packet->stream_index = track.stream->index;
        if ((r = av_interleaved_write_frame(format, packet.get())) < 0) {
            *error = "write: " + describe(r);
            return false;
        }
    }
}

}  // namespace

bool makeMediaFixture(const std::string& path, const MediaFixtureShape& shape, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    AVFormatContext* raw = nullptr;
    avformat_alloc_output_context2(&raw, nullptr, shape.format.c_str(), path.c_str());
    if (!raw) {
        *error = "no muxer " + shape.format;
        return false;
    }
    std::unique_ptr<AVFormatContext, FormatFree> format(raw);
    const bool globalHeader = format->oformat->flags & AVFMT_GLOBALHEADER;

    auto open = [&](Track& track, const AVCodec* codec) {
        if (globalHeader) track.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int r = avcodec_open2(track.codec.get(), codec, nullptr); r < 0) {
            *error = std::string("open ") + codec->name + ": " + describe(r);
            return false;
        }
        track.stream = avformat_new_stream(format.get(), nullptr);
        avcodec_parameters_from_context(track.stream->codecpar, track.codec.get());
        track.stream->time_base = track.codec->time_base;
        return true;
    };

    Track video;
    const AVCodec* videoCodec = avcodec_find_encoder_by_name(shape.videoCodec.c_str());
    if (!videoCodec) {
        *error = "no encoder " + shape.videoCodec;
        return false;
    }
    video.codec.reset(avcodec_alloc_context3(videoCodec));
    video.codec->width = shape.width;
    video.codec->height = shape.height;
    video.codec->time_base = AVRational{1, shape.framesPerSecond};
    video.codec->framerate = AVRational{shape.framesPerSecond, 1};
    video.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    video.codec->gop_size = shape.framesPerSecond;
    video.codec->max_b_frames = 0;
    video.codec->bit_rate = 400000;
    if (!open(video, videoCodec)) return false;

    std::vector<Track> audio(shape.audioCodecs.size());
    for (std::size_t i = 0; i < audio.size(); ++i) {
        const AVCodec* codec = avcodec_find_encoder_by_name(shape.audioCodecs[i].c_str());
        if (!codec) {
            *error = "no encoder " + shape.audioCodecs[i];
            return false;
        }
        audio[i].codec.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = audio[i].codec.get();
        c->sample_rate = 48000;
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        av_channel_layout_copy(&c->ch_layout, &stereo);
        c->bit_rate = 128000;
        c->time_base = AVRational{1, 48000};
        if (!open(audio[i], codec)) return false;
        av_dict_set(&audio[i].stream->metadata, "language", i == 0 ? "eng" : "fra", 0);
    }

    std::vector<AVStream*> subtitles;
    for (const auto& language : shape.subtitleLanguages) {
        AVStream* stream = avformat_new_stream(format.get(), nullptr);
        stream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
        stream->codecpar->codec_id = AV_CODEC_ID_SUBRIP;
        stream->time_base = AVRational{1, 1000};
        av_dict_set(&stream->metadata, "language", language.c_str(), 0);
        subtitles.push_back(stream);
    }

    if (!(format->oformat->flags & AVFMT_NOFILE)) {
        if (int r = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE); r < 0) {
            *error = "open file: " + describe(r);
            return false;
        }
    }
    AVDictionary* options = nullptr;
    if (shape.startSeconds > 0 && shape.format == "mpegts") {
        av_dict_set(&options, "output_ts_offset", std::to_string(shape.startSeconds).c_str(), 0);
    }
    int header = avformat_write_header(format.get(), &options);
    av_dict_free(&options);
    if (header < 0) {
        *error = "header: " + describe(header);
        return false;
    }

    // Subtitles: one cue per track, in the first second.
    for (std::size_t i = 0; i < subtitles.size(); ++i) {
        std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
        std::string cue = "Subtitle " + shape.subtitleLanguages[i];
        av_new_packet(packet.get(), int(cue.size()));
        std::copy(cue.begin(), cue.end(), packet->data);
        packet->pts = packet->dts = 100;
        packet->duration = 800;
        packet->stream_index = subtitles[i]->index;
        av_packet_rescale_ts(packet.get(), AVRational{1, 1000}, subtitles[i]->time_base);
        av_interleaved_write_frame(format.get(), packet.get());
    }

    const int frames = int(std::lround(shape.seconds * shape.framesPerSecond));
    std::unique_ptr<AVFrame, FrameFree> picture(av_frame_alloc());
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = shape.width;
    picture->height = shape.height;
    av_frame_get_buffer(picture.get(), 0);
    std::vector<std::unique_ptr<AVFrame, FrameFree>> sounds;
    for (auto& track : audio) {
        std::unique_ptr<AVFrame, FrameFree> sound(av_frame_alloc());
        sound->format = track.codec->sample_fmt;
        av_channel_layout_copy(&sound->ch_layout, &track.codec->ch_layout);
        sound->sample_rate = track.codec->sample_rate;
        sound->nb_samples = track.codec->frame_size ? track.codec->frame_size : 1152;
        av_frame_get_buffer(sound.get(), 0);
        sounds.push_back(std::move(sound));
    }
    for (int f = 0; f < frames; ++f) {
        av_frame_make_writable(picture.get());
        for (int y = 0; y < shape.height; ++y) {
            for (int x = 0; x < shape.width; ++x) {
                picture->data[0][y * picture->linesize[0] + x] = std::uint8_t(x * 2 + y + f * 5);
            }
        }
        for (int y = 0; y < shape.height / 2; ++y) {
            for (int x = 0; x < shape.width / 2; ++x) {
                picture->data[1][y * picture->linesize[1] + x] = std::uint8_t(64 + y);
                picture->data[2][y * picture->linesize[2] + x] = std::uint8_t(192 - x);
            }
        }
        picture->pts = video.next++;
        if (!drain(format.get(), video, picture.get(), error)) return false;
        // audio up to the end of this picture
        std::int64_t until = std::int64_t((f + 1) * 48000LL / shape.framesPerSecond);
        for (std::size_t i = 0; i < audio.size(); ++i) {
            AVFrame* sound = sounds[i].get();
            while (audio[i].next < until) {
                av_frame_make_writable(sound);
                for (int s = 0; s < sound->nb_samples; ++s) {
                    double value = 0.2 * std::sin(2 * M_PI * (440.0 * (i + 1)) *
                                                  double(audio[i].next + s) / 48000.0);
                    for (int ch = 0; ch < 2; ++ch) {
                        if (sound->format == AV_SAMPLE_FMT_FLTP) {
                            reinterpret_cast<float*>(sound->data[ch])[s] = float(value);
                        } else if (sound->format == AV_SAMPLE_FMT_S16) {
                            reinterpret_cast<std::int16_t*>(sound->data[0])[s * 2 + ch] =
                                std::int16_t(value * 32767);
                        } else if (sound->format == AV_SAMPLE_FMT_S16P) {
                            reinterpret_cast<std::int16_t*>(sound->data[ch])[s] =
                                std::int16_t(value * 32767);
                        }
                    }
                }
                sound->pts = audio[i].next;
                audio[i].next += sound->nb_samples;
                if (!drain(format.get(), audio[i], sound, error)) return false;
            }
        }
    }
    if (!drain(format.get(), video, nullptr, error)) return false;
    for (auto& track : audio) {
        if (!drain(format.get(), track, nullptr, error)) return false;
    }
    if (int r = av_write_trailer(format.get()); r < 0) {
        *error = "trailer: " + describe(r);
        return false;
    }
    return true;
}

bool makeTransportSegments(const std::string& directory, int count, std::string* error) {
    for (int i = 0; i < count; ++i) {
        MediaFixtureShape segment;
        segment.format = "mpegts";
        segment.videoCodec = "mpeg2video";
        segment.audioCodecs = {"mp2"};
        segment.seconds = 1;
        segment.startSeconds = i;
        if (!makeMediaFixture(directory + "/seg" + std::to_string(i) + ".ts", segment, error)) return false;
    }
    return true;
}

std::string encryptSegment(const std::string& plain, const std::string& key16,
                           const std::string& iv16) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key16.data()),
                       reinterpret_cast<const unsigned char*>(iv16.data()));
    std::string out(plain.size() + 16, '\0');
    int length = 0, tail = 0;
    EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                      reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size()));
    EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &tail);
    out.resize(std::size_t(length + tail));
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kit::test
