/*
 * Checks both directions of the JSON conversion: which Value type each kind of JSON value becomes,
 * which texts are refused and which values cannot be written. A written value is also parsed
 * again, so the two directions are checked against each other.
 */
#include "kit/foundation/JSON.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

TEST(JSONTest, ParsesIntoValues) {
    auto result =
        JSON::parse(R"({"s":"t\u00e9","i":-3,"big":18446744073709551615,"r":2.5,"b":true,"n":null,)"
                    R"("a":[1,{"x":[]}],"o":{}})");
    ASSERT_TRUE(result.ok()) << result.error().localizedDescription();
    const Value& v = *result;
    EXPECT_EQ(v["s"].string(), "t\xc3\xa9");
    EXPECT_EQ(v["i"].integer(), -3);
    // 2^64 - 1 is above the signed 64-bit range, so it arrives as a real.
    EXPECT_TRUE(v["big"].isReal());
    EXPECT_EQ(v["r"].real(), 2.5);
    EXPECT_EQ(v["b"].boolean(), true);
    EXPECT_TRUE(v.contains("n"));
    EXPECT_TRUE(v["n"].isNull());
    EXPECT_EQ(v["a"][1]["x"].size(), 0u);
    EXPECT_TRUE(v["a"][1]["x"].isArray());
    EXPECT_TRUE(v["o"].isDictionary());
}

TEST(JSONTest, MalformedTextIsAnError) {
    // The last three are a byte that is not UTF-8, text after a complete value, and a number with
    // a leading zero.
    for (const char* text : {"", "{", "[1,]", "{\"a\" 1}", "nul", "\"\xff\"", "[1] x", "01"}) {
        auto result = JSON::parse(text);
        ASSERT_FALSE(result.ok()) << text;
        EXPECT_EQ(result.error().domain(), kCocoaErrorDomain);
        EXPECT_NE(result.error().localizedDescription().find("not valid JSON"), std::string::npos);
    }
    // Well-formed but 2000 levels deep, so it is the depth limit that refuses it.
    std::string deep(2000, '[');
    EXPECT_FALSE(JSON::parse(deep + std::string(2000, ']')).ok());
}

TEST(JSONTest, SerializesAndRefusesWhatJSONCannotHold) {
    Value v = Value::dictionary({{"b", Value::array({Value(1), Value(0.5), Value(false), Value()})},
                                 {"a", Value("x\"y")},
                                 {"u", Value(*URL::URLWithString("http://h/"))}});
    auto text = JSON::serialize(v);
    ASSERT_TRUE(text.ok());
    // Keys come out sorted, not in the order given above.
    EXPECT_EQ(*text, R"({"a":"x\"y","b":[1,0.5,false,null],"u":"http://h/"})");
    auto back = JSON::parse(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ((*back)["b"], v["b"]);

    // The last one passes the type checks and fails only when it is dumped.
    for (const Value& bad :
         {Value(Data("x")), Value(Date(0)), Value(1.0 / 0.0), Value::array({Value("\xff")})}) {
        auto result = JSON::serialize(bad);
        EXPECT_FALSE(result.ok()) << bad.description();
    }
    EXPECT_EQ(*JSON::serialize(Value::array({Value(1)}), true), "[\n  1\n]");
}

}  // namespace
}  // namespace kit
