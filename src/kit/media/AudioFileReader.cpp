#include "kit/media/AudioFileReader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "kit/media/FFmpegHandles.h"

namespace kit {

namespace {

// The channel layout FFmpeg uses for `channels` when the stream names none.
AVChannelLayout defaultLayout(int channels) {
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    return layout;
}

}  // namespace

AudioStreamBasicDescription linearPCM16Format(double sampleRate, std::uint32_t channels) {
    AudioStreamBasicDescription format;
    format.sampleRate = sampleRate;
    format.formatID = kAudioFormatLinearPCM;
    format.formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.bitsPerChannel = 16;
    format.channelsPerFrame = channels;
    format.bytesPerFrame = channels * 2;
    format.framesPerPacket = 1;
    format.bytesPerPacket = channels * 2;
    return format;
}

const char* demuxerNameForFileType(AudioFileTypeID type) {
    struct Row {
        AudioFileTypeID type;
        const char* demuxer;
    };
    static const Row table[] = {
        {kAudioFileAIFFType, "aiff"}, {kAudioFileAIFCType, "aiff"},
        {kAudioFileWAVEType, "wav"},  {kAudioFileMP3Type, "mp3"},
        {kAudioFileMP2Type, "mp3"},   {kAudioFileMP1Type, "mp3"},
        {kAudioFileCAFType, "caf"},   {kAudioFileNextType, "au"},
        {kAudioFileM4AType, "mov"},   {kAudioFileMPEG4Type, "mov"},
    };
    for (const Row& row : table)
        if (row.type == type)
            return row.demuxer;
    return nullptr;
}

struct AudioFileReader::Handles {
    ffmpeg::InputContext format;
    ffmpeg::CodecContext codec;
    ffmpeg::Resampler resampler;
    ffmpeg::Packet packet;
    ffmpeg::Frame frame;
    int streamIndex = -1;
    AudioStreamBasicDescription fileFormat;
    AudioStreamBasicDescription clientFormat;
    bool clientFormatSet = false;
    // Converted samples not yet handed out, from pendingStart on.
    std::vector<std::int16_t> pending;
    std::size_t pendingStart = 0;
    bool demuxerDone = false;   // the end-of-stream packet went to the decoder
    bool decoderDone = false;   // the decoder gave its last frame
    bool resamplerDone = false; // the resampler was flushed
    std::int64_t endTimestamp = AV_NOPTS_VALUE;  // in the stream's time base

    ~Handles() {
        // The resampler and codec go before the format context that fed them.
        resampler.reset();
        codec.reset();
        frame.reset();
        packet.reset();
        format.reset();
    }

    int convert(const std::uint8_t** input, int inputSamples);
    int fill();
};

AudioFileReader::AudioFileReader(Passkey, std::unique_ptr<Handles> handles)
    : handles_(std::move(handles)) {}
AudioFileReader::~AudioFileReader() = default;

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::string& path,
                                                       AudioFileTypeID typeHint, int* status) {
    auto fail = [&](int code) -> std::unique_ptr<AudioFileReader> {
        if (status)
            *status = code;
        return nullptr;
    };
    auto handles = std::make_unique<Handles>();
    int result = AVERROR_DEMUXER_NOT_FOUND;
    if (const char* name = demuxerNameForFileType(typeHint)) {
        if (const AVInputFormat* hinted = av_find_input_format(name)) {
            AVFormatContext* context = nullptr;
            result = avformat_open_input(&context, path.c_str(), hinted, nullptr);
            if (result >= 0)
                handles->format.reset(context);
        }
    }
    if (!handles->format) {
        AVFormatContext* context = nullptr;
        result = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
        if (result < 0)
            return fail(result);
        handles->format.reset(context);
    }
    result = avformat_find_stream_info(handles->format.get(), nullptr);
    if (result < 0)
        return fail(result);
    const AVCodec* decoder = nullptr;
    result = av_find_best_stream(handles->format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (result < 0)
        return fail(result);
    if (!decoder)
        return fail(AVERROR_DECODER_NOT_FOUND);
    handles->streamIndex = result;
    AVStream* stream = handles->format->streams[result];
    handles->codec.reset(avcodec_alloc_context3(decoder));
    handles->packet.reset(av_packet_alloc());
    handles->frame.reset(av_frame_alloc());
    if (!handles->codec || !handles->packet || !handles->frame)
        return fail(AVERROR(ENOMEM));
    result = avcodec_parameters_to_context(handles->codec.get(), stream->codecpar);
    if (result < 0)
        return fail(result);
    handles->codec->pkt_timebase = stream->time_base;
    // The container's duration also ends the last packet: an encoder pads its last frame, and
    // the padding is no part of the sound.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        handles->endTimestamp =
            (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0) + stream->duration;
    result = avcodec_open2(handles->codec.get(), decoder, nullptr);
    if (result < 0)
        return fail(result);
    if (handles->codec->sample_rate <= 0 || handles->codec->ch_layout.nb_channels <= 0)
        return fail(AVERROR_INVALIDDATA);
    // Other streams are never decoded: the demuxer may drop their packets at once.
    for (unsigned i = 0; i < handles->format->nb_streams; ++i)
        if (static_cast<int>(i) != handles->streamIndex)
            handles->format->streams[i]->discard = AVDISCARD_ALL;

    AudioStreamBasicDescription& file = handles->fileFormat;
    file.sampleRate = handles->codec->sample_rate;
    file.channelsPerFrame = static_cast<std::uint32_t>(handles->codec->ch_layout.nb_channels);
    file.formatID = static_cast<std::uint32_t>(handles->codec->codec_id);
    file.framesPerPacket = static_cast<std::uint32_t>(std::max(0, handles->codec->frame_size));
    file.bitsPerChannel =
        static_cast<std::uint32_t>(av_get_bytes_per_sample(handles->codec->sample_fmt) * 8);
    if (status)
        *status = 0;
    return std::make_unique<AudioFileReader>(Passkey{}, std::move(handles));
}

AudioStreamBasicDescription AudioFileReader::fileDataFormat() const { return handles_->fileFormat; }

const AudioStreamBasicDescription& AudioFileReader::clientFormat() const {
    return handles_->clientFormat;
}

int AudioFileReader::setClientFormat(const AudioStreamBasicDescription& format) {
    const std::uint32_t pcmFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    if (format.formatID != kAudioFormatLinearPCM || (format.formatFlags & pcmFlags) != pcmFlags ||
        format.bitsPerChannel != 16 || format.channelsPerFrame < 1 ||
        format.bytesPerFrame != format.channelsPerFrame * 2 || !(format.sampleRate >= 1) ||
        format.sampleRate > 1e6)
        return AVERROR(EINVAL);
    AVCodecContext* codec = handles_->codec.get();
    AVChannelLayout input{};
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        input = defaultLayout(codec->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&input, &codec->ch_layout) < 0)
        return AVERROR(ENOMEM);
    AVChannelLayout output = defaultLayout(static_cast<int>(format.channelsPerFrame));
    SwrContext* raw = nullptr;
    int result = swr_alloc_set_opts2(&raw, &output, AV_SAMPLE_FMT_S16,
                                     static_cast<int>(format.sampleRate), &input, codec->sample_fmt,
                                     codec->sample_rate, 0, nullptr);
    ffmpeg::Resampler resampler(raw);
    av_channel_layout_uninit(&input);
    av_channel_layout_uninit(&output);
    if (result < 0)
        return result;
    result = swr_init(resampler.get());
    if (result < 0)
        return result;
    handles_->resampler = std::move(resampler);
    handles_->clientFormat = format;
    handles_->clientFormatSet = true;
    return 0;
}

std::int64_t AudioFileReader::fileLengthFrames() const {
    const AVStream* stream = handles_->format->streams[handles_->streamIndex];
    double seconds = -1;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (handles_->format->duration != AV_NOPTS_VALUE && handles_->format->duration > 0)
        seconds = static_cast<double>(handles_->format->duration) / AV_TIME_BASE;
    if (seconds < 0)
        return AVERROR(ENODATA);
    double rate =
        handles_->clientFormatSet ? handles_->clientFormat.sampleRate : handles_->fileFormat.sampleRate;
    return static_cast<std::int64_t>(std::llround(seconds * rate));
}

// Converts `inputSamples` frames (null input: the resampler's flush) onto the pending samples.
int AudioFileReader::Handles::convert(const std::uint8_t** input, int inputSamples) {
    int room = swr_get_out_samples(resampler.get(), inputSamples);
    if (room < 0)
        return room;
    if (room == 0)
        return 0;
    const std::size_t channels = clientFormat.channelsPerFrame;
    // Handed-out samples are dropped first, so the buffer holds at most one packet's worth.
    if (pendingStart > 0) {
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(pendingStart));
        pendingStart = 0;
    }
    std::size_t used = pending.size();
    pending.resize(used + static_cast<std::size_t>(room) * channels);
    std::uint8_t* out = reinterpret_cast<std::uint8_t*>(pending.data() + used);
    int converted = swr_convert(resampler.get(), &out, room, input, inputSamples);
    if (converted < 0) {
        pending.resize(used);
        return converted;
    }
    pending.resize(used + static_cast<std::size_t>(converted) * channels);
    return converted;
}

// Decodes until some converted samples are pending or the stream has ended; a negative status
// on failure.
int AudioFileReader::Handles::fill() {
    while (pendingStart >= pending.size() && !resamplerDone) {
        if (decoderDone) {
            int result = convert(nullptr, 0);
            if (result < 0)
                return result;
            if (result == 0)
                resamplerDone = true;
            continue;
        }
        int result = avcodec_receive_frame(codec.get(), frame.get());
        if (result == 0) {
            int samples = frame->nb_samples;
            std::int64_t start = frame->best_effort_timestamp;
            if (endTimestamp != AV_NOPTS_VALUE && start != AV_NOPTS_VALUE) {
                std::int64_t left =
                    av_rescale_q(endTimestamp - start, format->streams[streamIndex]->time_base,
                                 AVRational{1, codec->sample_rate});
                samples = static_cast<int>(std::clamp<std::int64_t>(left, 0, samples));
            }
            int converted =
                samples > 0 ? convert(const_cast<const std::uint8_t**>(frame->extended_data),
                                      samples)
                            : 0;
            av_frame_unref(frame.get());
            if (converted < 0)
                return converted;
            continue;
        }
        if (result == AVERROR_EOF) {
            decoderDone = true;
            continue;
        }
        if (result != AVERROR(EAGAIN))
            return result;
        // The decoder wants input: the next packet of the stream, or the end.
        if (demuxerDone)
            return AVERROR_BUG;  // a drained decoder never asks for more
        result = av_read_frame(format.get(), packet.get());
        if (result == AVERROR_EOF) {
            demuxerDone = true;
            result = avcodec_send_packet(codec.get(), nullptr);
            if (result < 0 && result != AVERROR_EOF)
                return result;
            continue;
        }
        if (result < 0)
            return result;
        if (packet->stream_index == streamIndex)
            result = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        // A damaged packet is skipped, as players do; the stream goes on.
        if (result < 0 && result != AVERROR_INVALIDDATA)
            return result;
    }
    return 0;
}

long AudioFileReader::read(std::int16_t* buffer, long frames) {
    if (!handles_->clientFormatSet)
        return AVERROR(EINVAL);
    if (frames <= 0)
        return 0;
    const std::size_t channels = handles_->clientFormat.channelsPerFrame;
    long done = 0;
    while (done < frames) {
        int result = handles_->fill();
        if (result < 0)
            return done > 0 ? done : result;
        std::size_t available = (handles_->pending.size() - handles_->pendingStart) / channels;
        if (available == 0)
            break;  // the end
        std::size_t take = std::min<std::size_t>(available, static_cast<std::size_t>(frames - done));
        std::memcpy(buffer + static_cast<std::size_t>(done) * channels,
                    handles_->pending.data() + handles_->pendingStart,
                    take * channels * sizeof(std::int16_t));
        handles_->pendingStart += take * channels;
        done += static_cast<long>(take);
    }
    return done;
}

}  // namespace kit
