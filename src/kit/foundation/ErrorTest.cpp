#include "kit/foundation/Error.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

TEST(ErrorTest, DescriptionAndFailingURL) {
    Error plain(kURLErrorDomain, -1001);
    EXPECT_EQ(plain.localizedDescription(),
              "The operation couldn\u2019t be completed. (NSURLErrorDomain error -1001.)");
    EXPECT_TRUE(plain.userInfo().isDictionary());
    EXPECT_EQ(plain.failingURL(), std::nullopt);

    Error described = Error::withDescription(kWebKitErrorDomain, 102, "Frame load interrupted");
    EXPECT_EQ(described.localizedDescription(), "Frame load interrupted");
    EXPECT_EQ(described.domain(), "WebKitErrorDomain");
    EXPECT_EQ(described.code(), 102);

    Error byString(kURLErrorDomain, -1003,
                   Value::dictionary({{kErrorFailingURLStringKey, Value("http://h/x")}}));
    EXPECT_EQ(byString.failingURL()->host(), "h");
    EXPECT_EQ(byString.failingURLString(), "http://h/x");

    Error byURL(
        kURLErrorDomain, -1003,
        Value::dictionary({{kErrorFailingURLKey, Value(*URL::URLWithString("http://u/"))}}));
    EXPECT_EQ(byURL.failingURLString(), "http://u/");
}

TEST(ErrorTest, ResultAndNamedException) {
    Result<int> good(3);
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 3);
    Result<int> bad(Error(kCocoaErrorDomain, 4));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().code(), 4);

    try {
        throw NamedException("AuthFail", "bad password");
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "AuthFail: bad password");
        const auto* named = dynamic_cast<const NamedException*>(&e);
        ASSERT_NE(named, nullptr);
        EXPECT_EQ(named->name(), "AuthFail");
        EXPECT_EQ(named->reason(), "bad password");
    }
}

}  // namespace
}  // namespace kit
