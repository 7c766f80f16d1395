// MP3 extraction of a 10-minute 44.1 kHz stereo AAC MP4 against Debian's `lame` encoding the
// same audio, decoded beforehand to WAV, at 320 kbit/s CBR: one run of each. Prints the time of
// each side, the ratio (ours / lame; the goal is at most 1.3, since we also decode) and the peak
// resident set of both, as the table lines of bench/run-all.sh and in words.
//
// Usage: tavrin_mp3_extraction_bench [WORK_DIR]   (default: a new directory under /tmp)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "files/MP3Extraction.h"
#include "files/MP3FrameTestSupport.h"
#include "kit/foundation/FileManager.h"
#include "kit/media/AudioFileReader.h"
#include "kit/media/AudioFixtureTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Decodes `source` to a 16-bit stereo WAV file at its own rate.
bool writeWAV(const std::string& source, const std::string& wav) {
    auto reader = kit::AudioFileReader::open(source, kit::kAudioFileMPEG4Type);
    if (!reader)
        return false;
    kit::AudioStreamBasicDescription client =
        kit::linearPCM16Format(reader->fileDataFormat().sampleRate, 2);
    if (reader->setClientFormat(client) != 0)
        return false;
    std::ofstream out(wav, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(0);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(static_cast<std::uint32_t>(client.sampleRate));
    u32(static_cast<std::uint32_t>(client.sampleRate) * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(0);
    std::vector<std::int16_t> buffer(2 * 65536);
    std::uint32_t bytes = 0;
    for (long n; (n = reader->read(buffer.data(), 65536)) > 0;) {
        out.write(reinterpret_cast<const char*>(buffer.data()), n * 4);
        bytes += static_cast<std::uint32_t>(n * 4);
    }
    out.seekp(4);
    u32(36 + bytes);
    out.seekp(40);
    u32(bytes);
    return static_cast<bool>(out);
}

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    long long peakBytes = 0;
};

// Runs `lame` on the WAV and measures it (its own peak resident set, from wait4).
ChildRun runLame(const std::string& wav, const std::string& mp3) {
    ChildRun run;
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execlp("lame", "lame", "--quiet", "-b", "320", "--cbr", wav.c_str(), mp3.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = secondsSince(start);
    run.peakBytes = usage.ru_maxrss * 1024LL;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int measure(const std::string& dir);

int main(int argc, char** argv) {
    std::string dir;
    if (argc > 1) {
        dir = argv[1];
    } else {
        char pattern[] = "/tmp/tavrin-mp3-bench-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = pattern;
    }
    int result = measure(dir);
    if (argc <= 1)
        kit::FileManager::defaultManager()->removeItemAtPath(dir);
    return result;
}

int measure(const std::string& dir) {
    const std::string source = dir + "/clip.mp4";
    const std::string wav = dir + "/clip.wav";
    std::string error;
    // Ten minutes: one encoded minute written ten times over.
    if (!kit::test::writeToneMP4(source, {44100, 2, 60, true, 10}, error)) {
        std::fprintf(stderr, "fixture: %s\n", error.c_str());
        return 1;
    }
    if (!writeWAV(source, wav)) {
        std::fprintf(stderr, "could not decode the fixture to WAV\n");
        return 1;
    }

    // Ours: the job as the file manager runs it (its per-block console lines go to /dev/null).
    std::fflush(stdout);
    int savedStdout = dup(STDOUT_FILENO);
    std::FILE* sink = std::freopen("/dev/null", "w", stdout);
    (void)sink;
    tavrin::test::resetPeakResident();
    long long before = tavrin::test::peakResidentBytesSinceReset();
    auto start = Clock::now();
    tavrin::MP3ExtractionState state;
    tavrin::MP3ExtractionResult ours = tavrin::runMP3Extraction(state, source);
    double oursSeconds = secondsSince(start);
    long long oursPeak = tavrin::test::peakResidentBytesSinceReset();
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    if (ours.status != 0) {
        std::fprintf(stderr, "extraction failed: %d\n", ours.status);
        return 1;
    }

    ChildRun lame = runLame(wav, dir + "/lame.mp3");
    if (!lame.ok) {
        std::fprintf(stderr, "lame did not run (is Debian's lame installed?)\n");
        return 1;
    }
    double ratio = oursSeconds / lame.seconds;
    std::printf("TABLE|MP3 extraction, 10 min 44.1 kHz stereo (s)|%.2f|%.2f|%.2f|1|-\n",
                oursSeconds, lame.seconds, ratio);
    std::printf("TABLE|MP3 extraction peak resident set (MiB)|%.1f|%.1f|%.2f|1|-\n",
                static_cast<double>(oursPeak) / 1048576.0,
                static_cast<double>(lame.peakBytes) / 1048576.0,
                static_cast<double>(oursPeak) / static_cast<double>(lame.peakBytes));
    std::printf("Extracting 10 minutes took %.2f s against lame's %.2f s on the decoded WAV: "
                "ratio %.2f (goal at most 1.3). Peak resident set: ours %.1f MiB (the process; "
                "%.1f MiB before the job), lame %.1f MiB.\n",
                oursSeconds, lame.seconds, ratio, static_cast<double>(oursPeak) / 1048576.0,
                static_cast<double>(before) / 1048576.0,
                static_cast<double>(lame.peakBytes) / 1048576.0);
    return 0;
}
