#include "tor/TorLogRelay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/UniqueFd.h"

namespace tavrin {
namespace {

void writeOut(const std::string& text) {
    ASSERT_EQ(::write(STDOUT_FILENO, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Standard output goes through the relay, folded, to standard error (a file here); what the
// process writes to standard output is not on it any more.
TEST(TorLogRelayTest, StandardOutputReachesStandardErrorFolded) {
    kit::test::TemporarySandbox sandbox;
    const std::string errPath = sandbox.path() + "/stderr";
    kit::UniqueFd err(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(err);
    kit::UniqueFd savedErr(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    ASSERT_EQ(::dup2(err.get(), STDERR_FILENO), STDERR_FILENO);

    auto& relay = TorLogRelay::shared();
    std::string error;
    const bool started = relay.start(&error);
    struct stat out {};
    ::fstat(STDOUT_FILENO, &out);
    const std::string doomed =
        " [notice] All routers are down or won't exit -- choosing a doomed exit at random.\n";
    writeOut("Dec 26 20:54:22.148 [notice] Bootstrapped 95%\n");
    for (int i = 0; i < 3; ++i) writeOut("Dec 26 20:54:22.15" + std::to_string(i) + doomed);
    writeOut("Dec 26 20:54:22.160 [warn] Failed to parse/validate config: Unknown option 'x'.\n");
    relay.flush();
    ::dup2(savedErr.get(), STDERR_FILENO);

    ASSERT_TRUE(started) << error;
    EXPECT_TRUE(relay.isStarted());
    EXPECT_TRUE(S_ISFIFO(out.st_mode)) << "standard output is the relay's pipe";
    std::ifstream in(errPath);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(
        text,
        "Dec 26 20:54:22.148 [notice] Bootstrapped 95%\n"
        "Dec 26 20:54:22.150" +
            doomed + doomed.substr(1, doomed.size() - 2) +
            " (repeated 2 more times)\n"
            "Dec 26 20:54:22.160 [warn] Failed to parse/validate config: Unknown option 'x'.\n");
    EXPECT_EQ(relay.problems(), std::vector<std::string>{
                                    "[warn] Failed to parse/validate config: Unknown option 'x'."});
    EXPECT_TRUE(relay.start()) << "a second start does nothing";
}

}  // namespace
}  // namespace tavrin
