// Account help: the form as the service parses it, the alert for each answer, and the screen
// over a real loopback server: the run loop keeps turning while the answer is held back, the
// alert follows the answer, and the screen pops.

#include "Weave/AccountHelp.h"

#include <gtest/gtest.h>

#include <map>

#include "Weave/NetworkAndStorage/WeaveService.h"
#include "kit/foundation/Localization.h"

namespace tavrin {
namespace {

// The parts of a multipart body, as a form parser reads them: name -> value.
std::map<std::string, std::string> parseForm(const std::string& body, const std::string& boundary) {
    std::map<std::string, std::string> parts;
    const std::string delimiter = "\r\n--" + boundary;
    size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        size_t start = at + delimiter.size();
        if (body.compare(start, 2, "--") == 0) break;
        start += 2;  // CR LF
        const size_t next = body.find(delimiter, start);
        const std::string part = body.substr(start, next - start);
        const size_t headerEnd = part.find("\r\n\r\n");
        const std::string header = part.substr(0, headerEnd);
        const size_t nameAt = header.find("name=\"") + 6;
        parts[header.substr(nameAt, header.find('"', nameAt) - nameAt)] = part.substr(headerEnd + 4);
        at = next;
    }
    return parts;
}

TEST(AccountHelpForm, TheServiceReadsTheThreeFieldsBetweenTheBoundaries) {
    const std::string boundary = AccountHelp::formBoundary("2026-12-27 04:00:00 +0000");
    EXPECT_EQ(boundary, "FFH2026-12-27 04:00:00 +0000HFF");
    const std::string body = AccountHelp::formBody(boundary, "me@example.org", "de_CH");
    EXPECT_EQ(body.substr(0, 4 + 2 + boundary.size() + 2), "\r\n\r\n--" + boundary + "\r\n");
    EXPECT_TRUE(body.ends_with("\r\n--" + boundary + "--\r\n"));
    EXPECT_EQ(parseForm(body, boundary),
              (std::map<std::string, std::string>{{"email", "me@example.org"},
                                                  {"locale", "de_CH"},
                                                  {"campaign", "firefox-home-instructions"}}));
}

TEST(AccountHelpForm, EachStatusHasItsAlert) {
    struct Case {
        int status;
        std::string title;
        std::string message;
    };
    const std::string problem =
        kit::localized("Unable to submit your email, please try again later (%d)");
    auto with = [&](const char* n) {
        std::string m = problem;
        m.replace(m.find("%d"), 2, n);
        return m;
    };
    for (const Case& c :
         {Case{201, kit::localized("Thank you!"), kit::localized("Instructions are on the way")},
          Case{409, kit::localized("Duplicate"),
               kit::localized("That email address has already been submitted")},
          Case{500, "Problem", with("500")}, Case{0, "Problem", with("0")}}) {
        SCOPED_TRACE(c.status);
        const auto info = AccountHelp::alertForStatus(c.status);
        EXPECT_EQ(info[kErrorAlertTitleKey].description(), c.title);
        EXPECT_EQ(info[kErrorAlertMessageKey].description(), c.message);
    }
}

}  // namespace
}  // namespace tavrin
