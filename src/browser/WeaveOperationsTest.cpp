/*
 * Exercises the address helper and visit recorder through its public methods, inside a temporary
 * sandbox with a manual clock and a set locale. The URL tests are synchronous: they read the
 * search format that the fixture or the test put in the user defaults and compare whole URL
 * strings. The load-policy test also plays the user, tapping the buttons of the alert that a click
 * raises and then checking what the application object opened. The history tests cross threads: a
 * visit is only enqueued, so the queue is drained before the history is read back through a
 * separately opened store.
 */
#include "browser/WeaveOperations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "browser/OutsideTorHandOff.h"
#include "kit/device/Application.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/LocaleTestSupport.h"
#include "kit/foundation/TemporarySandbox.h"
#include "kit/foundation/TestDrain.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/OverlayStack.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"

namespace tavrin {
namespace {

// 2024-01-01 00:00:00 UTC, in seconds since 2001 and since 1970.
constexpr double kWallStart = 725846400;
// 978307200 is the number of seconds from the start of 1970 to the start of 2001. The clock is set
// in the later epoch, while recordVisit stamps its entries in the earlier one.
constexpr double kWallStart1970 = kWallStart + 978307200;

// Two places: the first takes the escaped term, the second the escaped language. The expected URLs
// built by search() repeat this text, so both must change together.
constexpr const char* kFormat = "https://search.example/html/?q=%@&kl=%@";

using kit::test::LocaleEnvironment;

// Gives each test its own operations object and a search format in the defaults, so a test that
// needs another format, or none, has to change the defaults itself.
class WeaveOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kit::Application::resetShared();
        kit::UserDefaults::standard()->setObject(kit::Value(kFormat), kSearchKey);
    }
    // The drain comes first: a recording still queued would otherwise reach for the store while or
    // after it is deleted. This runs before the members are destroyed, so the sandbox and the
    // clock still exist here.
    void TearDown() override {
        kit::test::drain();
        Store::deleteStore();
        kit::Application::resetShared();
    }

    // Takes the term already escaped, so that the expected escapes are spelled out in the cases
    // rather than computed by the code under test. The "de-AT" comes from the LANG value of
    // locale_.
    static std::string search(const std::string& escapedTerm) {
        return "https://search.example/html/?q=" + escapedTerm + "&kl=de-AT";
    }

    // The history as a fresh connection reads it from the file.
    static std::vector<HistoryEntry> storedHistory() {
        // Recordings run on the queue of operations_, so without this wait the read could miss
        // visits that were just added.
        EXPECT_TRUE(kit::test::drain());
        auto store = Store::openStore(Store::storePath(), Store::templatePath());
        if (!store) {
            ADD_FAILURE() << "no store at " << Store::storePath();
            return {};
        }
        return *store->getHistory();
    }

    // The members are built in this order before SetUp and destroyed in reverse, so operations_
    // goes first, while the locale, the sandbox and the clock are still in place.
    kit::test::ManualClockScope clock_{kWallStart};
    kit::test::TemporarySandbox sandbox_;
    LocaleEnvironment locale_{{{"LANG", "de_AT.UTF-8"}}};
    // An instance of its own rather than the shared one, so its queue holds only the visits of the
    // running test.
    WeaveOperations operations_;
};

TEST_F(WeaveOperationsTest, ParseURLStringMakesAnAddressOrASearch) {
    struct Case {
        std::string typed;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"one.two", "http://one.two"},
        {"http://one.two/path?x=1", "http://one.two/path?x=1"},
        {"https://one.two", "https://one.two"},
        {"word", search("word")},
        {"localhost:8080", search("localhost%3A8080")},
        {" one.two", search("%20one.two")},
        {"one.two ", search("one.two%20")},
        {"http://one.two/a b", search("http%3A%2F%2Fone.two%2Fa%20b")},
        {"", search("")},
        {"bücher.example", "http://xn--bcher-kva.example"},
        {"http://bücher.example/straße", "http://xn--bcher-kva.example/stra%C3%9Fe"},
        // The terms reach the endpoint as typed: nothing in them is an escape, a separator or a
        // place of the format.
        {"50% off", search("50%25%20off")},
        {"a&b=c", search("a%26b%3Dc")},
        {"%@", search("%25%40")},
        {"%@ %@ %d", search("%25%40%20%25%40%20%25d")},
        {"1+1", search("1%2B1")},
        {"c++ vs. c#", search("c%2B%2B%20vs.%20c%23")},
        {"straße köln", search("stra%C3%9Fe%20k%C3%B6ln")},
        // An address that the strict parser cannot take gives no URL rather than a wrong one:
        // "mailto:x.y" is an address like any other ("http://mailto:x.y", whose port is no
        // number), never a search.
        {"one.two/<x>", std::nullopt},
        {"mailto:x.y", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = operations_.parseURLString(c.typed);
        // Stops unless both sides agree on having a URL, which is what makes reading *c.url valid
        // inside the branch below.
        ASSERT_EQ(url.has_value(), c.url.has_value()) << "\"" << c.typed << "\"";
        if (url) {
            EXPECT_EQ(url->absoluteString(), *c.url) << "\"" << c.typed << "\"";
        }
    }
}

// Places are filled by position, not by parameter name: a format with the single place "kl=%@"
// receives the term there, and a third place stays empty. "100%%25" becomes "100%25" because "%%"
// is read as one "%". The term "%@" arrives as "%25%40", so it cannot be taken for a place.
TEST_F(WeaveOperationsTest, QueryURLForTermFillsTheFormat) {
    struct Case {
        std::string format;
        std::string term;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {kFormat, "tor", "https://search.example/html/?q=tor&kl=de-AT"},
        {"https://s.example/?kl=%@", "x y", "https://s.example/?kl=x%20y"},
        {"https://s.example/?q=%@&a=%@&b=%@", "t", "https://s.example/?q=t&a=de-AT&b="},
        {"https://s.example/?q=%@&p=100%%25", "t", "https://s.example/?q=t&p=100%25"},
        {"https://s.example/?q=%@&lang=%@#%@", "%@", "https://s.example/?q=%25%40&lang=de-AT#"},
        {"not a url %@", "t", std::nullopt},
    };
    auto defaults = kit::UserDefaults::standard();
    for (const auto& c : cases) {
        // The format is read from the defaults on every call, so the same operations object picks
        // up each case's format.
        defaults->setObject(kit::Value(c.format), kSearchKey);
        auto url = operations_.queryURLForTerm(c.term);
        ASSERT_EQ(url.has_value(), c.url.has_value()) << c.format;
        if (url) {
            EXPECT_EQ(url->absoluteString(), *c.url) << c.format;
        }
    }
}

TEST_F(WeaveOperationsTest, QueryURLForTermWithoutAFormatGivesNoURLAndSaysWhy) {
    kit::UserDefaults::standard()->removeObject(kSearchKey);
    kit::test::LogCapture log;
    EXPECT_FALSE(operations_.queryURLForTerm("tor"));
    // "tor" has no dot, so this takes the search path and must pass on the missing URL instead of
    // falling back to an address.
    EXPECT_FALSE(operations_.parseURLString("tor"));
    EXPECT_TRUE(log.contains("com.vornakt.search"));
}

TEST_F(WeaveOperationsTest, TheSearchLanguageIsTheFirstPreferredOne) {
    for (const auto& c : kit::test::localeCases()) {
        // Built inside the loop, so each case's environment lasts for that case only.
        LocaleEnvironment environment(c.environment);
        auto url = operations_.queryURLForTerm("t");
        ASSERT_TRUE(url);
        // "en" when no language is named; whatever the environment holds goes in escaped.
        const std::string language =
            c.languages.empty() ? "en" : WeaveOperations::urlEncode(c.languages.front());
        EXPECT_EQ(url->absoluteString(), "https://search.example/html/?q=t&kl=" + language)
            << c.what;
    }
}

// Escaping works on UTF-8 bytes, not characters: "é" is the two bytes C3 A9 and gives two escapes.
// The space becomes "%20", not "+", and a typed "+" becomes "%2B", so the two stay
// distinguishable.
TEST_F(WeaveOperationsTest, UrlEncodeEscapesEverythingButUnreservedCharacters) {
    EXPECT_EQ(WeaveOperations::urlEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(WeaveOperations::urlEncode("!*'\"();:@&=+$,/?%#[] "),
              "%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
    EXPECT_EQ(WeaveOperations::urlEncode("<>\\^`{|}\n"), "%3C%3E%5C%5E%60%7B%7C%7D%0A");
    EXPECT_EQ(WeaveOperations::urlEncode("é"), "%C3%A9");
}

// The order matters: file and script links are refused even when an app claims the scheme, the
// system schemes go out whatever the setting, and the app store hosts count only under http and
// https, so the ftp link to a content host loads. The native-app setting is consulted last and
// does not apply to web links.
TEST_F(WeaveOperationsTest, HandleURLInternalFollowsItsRulesInOrder) {
    struct Case {
        std::optional<std::string> url;
        bool useNativeApps;
        // The schemes for which the application object is told to answer that it can open a URL.
        std::set<std::string> openable;
        bool loads;
        // Whether a click must raise the alert. The return value alone cannot show this: a file
        // link and a phone link both return false, but only the phone link asks the user.
        bool handedToSystem;
    };
    const Case cases[] = {
        {"file:///etc/passwd", false, {}, false, false},
        {"javascript:alert(1)", true, {"javascript"}, false, false},
        {"tel:+4312345", false, {}, false, true},
        {"tel:+4312345", true, {"tel"}, false, true},
        {"mailto:someone@example.com", false, {}, false, true},
        {"sms:12345", false, {}, false, true},
        {"itms://example/app", false, {}, false, true},
        {"https://appstore.com/apps/someapp", false, {}, false, true},
        {"http://appstore.com/apps/x/", false, {}, false, true},
        // The path is read as the platform reads it, without its trailing slash.
        {"http://appstore.com/apps/", false, {}, true, false},
        {"https://appstore.com/someapp", false, {}, true, false},
        {"https://appstore.com/xapps/y", false, {}, true, false},
        {"https://itunes.apple.com/us/app/id1", false, {}, false, true},
        {"http://phobos.apple.com/", false, {}, false, true},
        {"https://sub.itunes.apple.com/x", false, {}, true, false},
        {"ftp://itunes.apple.com/x", false, {}, true, false},
        {"https://example.com/", true, {"https", "http"}, true, false},
        {"custom://open", true, {"custom"}, false, true},
        {"custom://open", false, {"custom"}, true, false},
        {"custom://open", true, {}, true, false},
        {"Tel:12345", false, {}, true, false},
        {std::nullopt, true, {}, true, false},
    };
    // Taken once and used after each resetShared below, so the test relies on the reset leaving
    // this same object in use.
    auto& application = kit::Application::shared();
    for (const auto& c : cases) {
        // Starts each case with no opened URLs, so the count at the end of the loop belongs to
        // this case alone.
        kit::Application::resetShared();
        application.setOpenableSchemes(c.openable);
        kit::UserDefaults::standard()->setBool(c.useNativeApps, kUseNativeAppsKey);
        std::optional<kit::URL> url;
        if (c.url) {
            url = kit::URL::URLWithString(*c.url);
            ASSERT_TRUE(url) << *c.url;
        }
        const std::string name = c.url.value_or("(none)");
        // Any navigation but a click: the same answer, and nothing leaves the app.
        EXPECT_EQ(operations_.handleURLInternal(url, kit::WebViewNavigationType::Other), c.loads)
            << name;
        EXPECT_EQ(kit::OverlayStack::top<kit::AlertView>(), nullptr) << name;
        // A click: the user is asked first; "Cancel" keeps it, "Open" hands it on.
        EXPECT_EQ(operations_.handleURLInternal(url, kit::WebViewNavigationType::LinkClicked),
                  c.loads)
            << name;
        auto alert = kit::OverlayStack::top<kit::AlertView>();
        // An assertion rather than an expectation: the branch below dereferences the alert, which
        // must exist by then.
        ASSERT_EQ(alert != nullptr, c.handedToSystem) << name;
        if (c.handedToSystem) {
            EXPECT_EQ(alert->title(), OutsideTorHandOff::kTitle);
            EXPECT_EQ(alert->message(), *c.url + "\n" + OutsideTorHandOff::kExplanation);
            EXPECT_TRUE(alert->tapButtonAtIndex(alert->cancelButtonIndex()));
            EXPECT_TRUE(application.openedURLs().empty()) << name;
            // Clears the answered alert, so the next top() can only find the one raised by the
            // second click.
            kit::OverlayStack::clear();
            EXPECT_EQ(operations_.handleURLInternal(url, kit::WebViewNavigationType::LinkClicked),
                      c.loads);
            alert = kit::OverlayStack::top<kit::AlertView>();
            ASSERT_TRUE(alert);
            EXPECT_TRUE(alert->tapButtonAtIndex(*alert->indexOfButtonTitled("Open")));
            kit::OverlayStack::clear();
        }
        // A handed-over case was clicked twice, cancelled once and opened once, so exactly one URL
        // is expected; the other cases expect none.
        ASSERT_EQ(application.openedURLs().size(), c.handedToSystem ? 1u : 0u) << name;
        if (c.handedToSystem) {
            EXPECT_EQ(application.openedURLs()[0].absoluteString(), *c.url);
        }
    }
}

TEST_F(WeaveOperationsTest, AFirstVisitIsRecordedWithTheTitleOrTheHost) {
    auto withTitle = kit::URL::URLWithString("https://one.example/page?x=1");
    auto withoutTitle = kit::URL::URLWithString("http://two.example/");
    operations_.addHistoryURL(withTitle, "One");
    operations_.addHistoryURL(withoutTitle, std::nullopt);

    auto history = storedHistory();
    ASSERT_EQ(history.size(), 2u);
    // Keyed by address so that the checks do not depend on the order in which the store lists two
    // entries of equal rank. A missing entry would show up as a default one and fail the
    // comparisons.
    std::map<std::string, HistoryEntry> byURL;
    for (const auto& entry : history) byURL[entry.url] = entry;

    const auto& one = byURL["https://one.example/page?x=1"];
    EXPECT_EQ(one.id, WeaveOperations::historyIdForURL("https://one.example/page?x=1"));
    EXPECT_EQ(one.title, "One");
    EXPECT_EQ(one.sortindex, 100);
    const auto& two = byURL["http://two.example/"];
    // With no title given, addHistoryURL records the host of the address.
    EXPECT_EQ(two.title, "two.example");
    EXPECT_EQ(two.sortindex, 100);

    auto store = Store::getStore();
    ASSERT_TRUE(store);
    // The clock was not advanced in this test, so the history timestamp must equal the start time
    // in seconds since 1970.
    EXPECT_DOUBLE_EQ(store->getTimestamp("history"), kWallStart1970);
}

TEST_F(WeaveOperationsTest, ALaterVisitKeepsIdAndTitleAndClimbsBy100) {
    auto url = kit::URL::URLWithString("https://one.example/");
    operations_.addHistoryURL(url, "First title");
    // Lets the first recording finish before the clock moves; recordVisit reads the time when it
    // runs, not when the visit is added.
    ASSERT_TRUE(kit::test::drain());
    clock_.advance(60);
    // Both visits are queued without a wait between them. If they ran side by side, both could
    // read rank 200's predecessor and one climb would be lost; in turn they give 100, 200, 300.
    operations_.addHistoryURL(url, "Second title");
    operations_.addHistoryURL(url, std::nullopt);

    // The recordings ran one after the other: each one saw the one before.
    auto history = storedHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].id, WeaveOperations::historyIdForURL("https://one.example/"));
    EXPECT_EQ(history[0].title, "First title");
    EXPECT_EQ(history[0].sortindex, 300);
}

// recordVisit scans the whole list without stopping at a match, so the last entry with the address
// wins. Here that is "low", which climbs from 300 to 400 while "high" keeps its 500.
TEST_F(WeaveOperationsTest, AVisitUpdatesTheLastMatchingEntryOfTheList) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    auto item = [](const char* id, int sortindex) {
        return kit::Value::dictionary({{"id", id},
                                       {"histUri", "https://same.example/"},
                                       {"title", std::string("Title ") + id},
                                       {"modified", 1.0},
                                       {"sortindex", sortindex}});
    };
    store->updateHistoryAdding({item("high", 500), item("low", 300)}, {}, false);

    operations_.addHistoryURL(kit::URL::URLWithString("https://same.example/"), "Ignored");
    std::map<std::string, HistoryEntry> byId;
    for (const auto& entry : storedHistory()) byId[entry.id] = entry;
    // Still two entries: the visit updated one under its existing id and did not add a third under
    // a hashed id.
    ASSERT_EQ(byId.size(), 2u);
    EXPECT_EQ(byId["high"].sortindex, 500);
    EXPECT_EQ(byId["low"].sortindex, 400);
    EXPECT_EQ(byId["low"].title, "Title low");
}

// 2147483600 + 100 is 2147483700, above the 32-bit maximum of 2147483647. The sum is made in 64
// bits and then capped, so the entry stays at the top instead of turning negative.
TEST_F(WeaveOperationsTest, TheRankStopsAtTheLargest32BitValue) {
    auto store = Store::getStore();
    ASSERT_TRUE(store);
    store->updateHistoryAdding({kit::Value::dictionary({{"id", "top"},
                                                        {"histUri", "https://top.example/"},
                                                        {"title", "Top"},
                                                        {"modified", 1.0},
                                                        {"sortindex", 2147483600}})},
                               {}, false);
    operations_.addHistoryURL(kit::URL::URLWithString("https://top.example/"), std::nullopt);
    auto history = storedHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].sortindex, 2147483647);
}

// A title alone is not enough: addHistoryURL returns before it enqueues anything, since the
// address is the key of an entry.
TEST_F(WeaveOperationsTest, AVisitWithoutAnAddressRecordsNothing) {
    operations_.addHistoryURL(std::nullopt, "Title");
    EXPECT_TRUE(storedHistory().empty());
}

// The hash is unsigned but printed as signed. For the empty address it is the starting value
// 2166136261, and subtracting 4294967296 gives -2128831035; the minus sign is therefore part of
// the id, not a separator.
TEST_F(WeaveOperationsTest, HistoryIdsAreStableSigned32BitNumbers) {
    struct Case {
        std::string url;
        std::string id;
    };
    // FNV-1a: fixed values, so that an id never changes between launches or builds.
    const Case cases[] = {
        {"", "abc-2128831035"},
        {"a", "abc-468965076"},
    };
    for (const auto& c : cases) EXPECT_EQ(WeaveOperations::historyIdForURL(c.url), c.id);
    // The address is hashed exactly as given, so a trailing slash alone makes a different id.
    EXPECT_NE(WeaveOperations::historyIdForURL("https://one.example/"),
              WeaveOperations::historyIdForURL("https://one.example"));
}

TEST_F(WeaveOperationsTest, TheSharedInstanceIsMadeOnceForEveryThread) {
    // Sized before the threads start: each thread writes only its own slot, and the vector must
    // not grow while they hold references into it.
    std::vector<std::shared_ptr<WeaveOperations>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] { slot = WeaveOperations::sharedOperations(); });
    }
    // Joining first makes every slot's write complete and visible before the comparison.
    for (auto& thread : threads) thread.join();
    for (const auto& instance : seen) EXPECT_EQ(instance, seen[0]);
    // Eight null pointers would also compare equal, so the instance itself is checked too.
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0]->queue()->maxConcurrentOperationCount(), 1);
}

}  // namespace
}  // namespace tavrin
