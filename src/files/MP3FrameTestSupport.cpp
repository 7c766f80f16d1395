/*
 * Measures what an extraction left behind. The parser hops from one frame header to the next by
 * the length each header implies, so a single wrong byte count shows up as a lost sync. The memory
 * functions go through Linux's proc files and work as a pair: reset, run the work, then read the
 * peak. The duration comes from decoding the file to its end.
 */
#include "files/MP3FrameTestSupport.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "kit/media/AudioFileReader.h"

namespace tavrin::test {

MP3Frames readMP3Frames(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // Indexed by the header's four-bit rate field. 15 entries are enough because index 15 is
    // refused before the lookup.
    static const int mpeg1Rates[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int mpeg2Rates[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    // Rows follow the two version bits: MPEG-2.5, reserved, MPEG-2, MPEG-1.
    static const int sampleRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    MP3Frames result;
    std::size_t at = 0;
    while (at + 4 <= bytes.size()) {
        const unsigned char* h = &bytes[at];
        if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) {
            result.problem = "no frame sync at byte " + std::to_string(at);
            return result;
        }
        int version = (h[1] >> 3) & 3;
        int layer = (h[1] >> 1) & 3;
        int bitRateIndex = h[2] >> 4;
        int rateIndex = (h[2] >> 2) & 3;
        int padding = (h[2] >> 1) & 1;
        // These checks must come before the lookups: a reserved version would give a sample rate
        // of 0 to divide by, and bit rate index 0 a length that does not advance the loop.
        if (version == 1 || layer != 1 || bitRateIndex == 0 || bitRateIndex == 15 ||
            rateIndex == 3) {
            result.problem = "not a layer III frame at byte " + std::to_string(at);
            return result;
        }
        MP3Frame frame;
        frame.bitRateKbps = version == 3 ? mpeg1Rates[bitRateIndex] : mpeg2Rates[bitRateIndex];
        frame.sampleRate = sampleRates[version][rateIndex];
        frame.mode = h[3] >> 6;
        // The division has to truncate before the padding byte is added: 320 kbit/s at 44,100 Hz
        // gives 144 * 320,000 / 44,100 = 1,044 bytes, or 1,045 with padding.
        std::size_t length =
            static_cast<std::size_t>((version == 3 ? 144 : 72) * frame.bitRateKbps * 1000 /
                                         frame.sampleRate +
                                     padding);
        result.frames.push_back(frame);
        at += length;
    }
    result.coversFile = at == bytes.size() && !result.frames.empty();
    if (!result.coversFile && result.problem.empty())
        result.problem = "the last frame runs past the end";
    return result;
}

long long peakResidentBytesSinceReset() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives this figure in kB: 2048 becomes 2,097,152 bytes.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024;
    return -1;
}

bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear);
}

double decodedDurationSeconds(const std::string& path) {
    auto reader = kit::AudioFileReader::open(path, kit::kAudioFileMP3Type);
    if (!reader)
        return -1;
    kit::AudioStreamBasicDescription client =
        kit::linearPCM16Format(reader->fileDataFormat().sampleRate, 2);
    if (reader->setClientFormat(client) != 0)
        return -1;
    // Two samples per frame, so one read of 8,192 frames fills it exactly.
    std::vector<std::int16_t> buffer(2 * 8192);
    long total = 0;
    for (;;) {
        long n = reader->read(buffer.data(), 8192);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        total += n;
    }
    return static_cast<double>(total) / client.sampleRate;
}

}  // namespace tavrin::test
