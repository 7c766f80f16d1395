/*
 * Checks the dynamic value type from outside, through its constructors, accessors, lookups,
 * mutators, equality and text form. Each test builds its own values and shares no state with the
 * others, so they can run in any order. The coercions are driven from a table with one row per
 * input, while the other tests spell out single cases, mostly at the borders between types, where
 * a strict answer and a coerced one differ.
 */
#include "kit/foundation/Value.h"

#include <gtest/gtest.h>

#include <limits>

namespace kit {
namespace {

// One input with the answer expected from each of the three coercions; `name` only labels the row
// in a failure message.
struct Coercion {
    const char* name;
    Value value;
    bool boolValue;
    std::int64_t integerValue;
    double doubleValue;
};

TEST(ValueTest, CoercesAsThePlatform) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    // The three coercions read the same text by different rules, so a row may look inconsistent.
    // For " -1e3x" the integer stops at the "e" and gives -1, while the double takes the exponent
    // and gives -1000. ".5" is false because the character after any sign and zeros is a point,
    // not 1-9, yet its double is 0.5. Twenty nines exceed 64 bits, so the integer saturates at
    // kMax while the double gives 1e20.
    const Coercion cases[] = {
        {"YES", Value("YES"), true, 0, 0},
        {"yes", Value("yes"), true, 0, 0},
        {"Y", Value("Y"), true, 0, 0},
        {"T", Value("T"), true, 0, 0},
        {"true", Value("true"), true, 0, 0},
        {"1", Value("1"), true, 1, 1},
        {"3", Value("3"), true, 3, 3},
        {"leading digits", Value(" 42abc"), true, 42, 42},
        {"zeros then digit", Value("007"), true, 7, 7},
        {"signed", Value("-12.75"), true, -12, -12.75},
        {"plus", Value("+5"), true, 5, 5},
        {"point first", Value(".5"), false, 0, 0.5},
        {"exponent", Value(" -1e3x"), true, -1, -1000},
        {"NO", Value("NO"), false, 0, 0},
        {"no", Value("no"), false, 0, 0},
        {"0", Value("0"), false, 0, 0},
        {"false", Value("false"), false, 0, 0},
        {"empty", Value(""), false, 0, 0},
        {"word", Value("abc"), false, 0, 0},
        {"inf is not a number", Value("inf"), false, 0, 0},
        {"overflow", Value("99999999999999999999"), true, kMax, 1e20},
        {"underflow", Value("-99999999999999999999"), true, kMin, -1e20},
        {"minimum", Value("-9223372036854775808"), true, kMin, -9223372036854775808.0},
        {"integer 0", Value(0), false, 0, 0},
        {"integer -2", Value(-2), true, -2, -2},
        {"real", Value(3.9), true, 3, 3.9},
        {"negative real", Value(-3.9), true, -3, -3.9},
        {"small real", Value(0.25), true, 0, 0.25},
        {"huge real", Value(1e300), true, kMax, 1e300},
        {"true", Value(true), true, 1, 1},
        {"false", Value(false), false, 0, 0},
        {"null", Value(), false, 0, 0},
        {"data", Value(Data("1")), false, 0, 0},
        {"array", Value::array({Value(1)}), false, 0, 0},
        {"dictionary", Value::dictionary({{"a", Value(1)}}), false, 0, 0},
    };
    for (const auto& c : cases) {
        // Names the row in any failure below; the EXPECT macros do not stop the loop, so one bad
        // row does not hide the rest.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.boolValue(), c.boolValue);
        EXPECT_EQ(c.value.integerValue(), c.integerValue);
        EXPECT_DOUBLE_EQ(c.value.doubleValue(), c.doubleValue);
    }
}

TEST(ValueTest, StrictAccessorsAnswerOnlyForTheirType) {
    Value number(3);
    EXPECT_EQ(number.string(), std::nullopt);  // a number is not a string
    EXPECT_EQ(number.description(), "3");
    EXPECT_EQ(number.integer(), 3);
    // The one accessor that crosses types: an integer widens to a real, but 2.5 below does not
    // narrow to an integer.
    EXPECT_EQ(number.real(), 3.0);
    EXPECT_EQ(number.boolean(), std::nullopt);

    Value text("3");
    EXPECT_EQ(text.string(), "3");
    EXPECT_EQ(text.integer(), std::nullopt);
    EXPECT_EQ(text.real(), std::nullopt);

    EXPECT_EQ(Value(true).integer(), std::nullopt);
    EXPECT_EQ(Value(2.5).integer(), std::nullopt);
    EXPECT_TRUE(Value("x").isString());
    // The shift starts from a 64-bit one because 1 << 40 does not fit a 32-bit int.
    EXPECT_TRUE(Value(std::int64_t{1} << 40).isInteger());
    // An unsigned argument takes the integral template; without it the bool and double
    // constructors would be equally good matches and the call ambiguous.
    EXPECT_TRUE(Value(7u).isInteger());
    EXPECT_TRUE(Value().isNull());
    EXPECT_TRUE(Value(nullptr).isNull());
    EXPECT_EQ(Value(Date(5)).date(), Date(5));
    EXPECT_EQ(Value(*URL::URLWithString("http://h/")).url()->host(), "h");
    EXPECT_EQ(Value(Data("ab")).data(), Data("ab"));
}

TEST(ValueTest, LookupsOnWrongTypesGiveNull) {
    Value dict = Value::dictionary({{"list", Value::array({Value("a"), Value(2)})}});
    EXPECT_EQ(dict["list"][0].string(), "a");
    EXPECT_EQ(dict["list"][1].integerValue(), 2);
    EXPECT_TRUE(dict["list"][2].isNull());
    // A missing key yields a null value that can itself be indexed, so a chain of lookups needs no
    // check at each step.
    EXPECT_TRUE(dict["missing"]["deeper"].isNull());
    EXPECT_TRUE(dict[0].isNull());
    EXPECT_TRUE(Value("text")["key"].isNull());
    EXPECT_EQ(Value("text").size(), 0u);
    EXPECT_TRUE(dict.contains("list"));
    // Keys match whole: a prefix of an existing key is not found.
    EXPECT_FALSE(dict.contains("lis"));
    EXPECT_EQ(dict.objectForKey("list").size(), 2u);
}

TEST(ValueTest, MutationCopiesOnWrite) {
    Value original = Value::dictionary({{"b", Value(1)}});
    // Both names now refer to one storage, so the writes below must detach `copy` first; otherwise
    // `original` would show "a" and lose "b".
    Value copy = original;
    EXPECT_TRUE(copy.set("a", Value("x")));
    copy.remove("b");
    EXPECT_EQ(original.keys(), std::vector<std::string>{"b"});
    EXPECT_EQ(copy.keys(), std::vector<std::string>{"a"});

    copy.set("a", Value());  // setting null removes
    EXPECT_EQ(copy.size(), 0u);

    // Starts as null, and the first append turns it into an array.
    Value list;
    EXPECT_TRUE(list.append(Value(1)));
    Value list2 = list;
    list2.append(Value(2));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list2.size(), 2u);

    // A refused mutation must report false and also leave the value as it was.
    Value text("x");
    EXPECT_FALSE(text.set("k", Value(1)));
    EXPECT_FALSE(text.append(Value(1)));
    EXPECT_EQ(text.string(), "x");
}

TEST(ValueTest, DictionaryKeysAreOrdered) {
    Value dict =
        Value::dictionary({{"c", Value(3)}, {"a", Value(1)}, {"b", Value(2)}, {"a", Value(4)}});
    // Four pairs leave three keys, sorted whatever the order they were given in.
    EXPECT_EQ(dict.keys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(dict["a"].integerValue(), 4);  // a later duplicate wins
}

TEST(ValueTest, Equality) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(true), Value(1));
    EXPECT_NE(Value(1), Value(1.5));
    EXPECT_NE(Value("1"), Value(1));
    // Null is not a number, so it differs from 0 although both coerce to 0.
    EXPECT_NE(Value(), Value(0));
    EXPECT_EQ(Value(), Value(nullptr));
    // Numeric equality holds at depth too: the nested 1 and 1.0 match inside an array inside a
    // dictionary.
    EXPECT_EQ(Value::dictionary({{"a", Value::array({Value(1), Value("x")})}}),
              Value::dictionary({{"a", Value::array({Value(1.0), Value("x")})}}));
    EXPECT_NE(Value::dictionary({{"a", Value(1)}}), Value::dictionary({{"b", Value(1)}}));
    EXPECT_NE(Value::array({Value(1)}), Value::array({Value(1), Value(1)}));
    EXPECT_EQ(Value(Data("a")), Value(Data("a")));
    // The same byte as data and as text is still two different types.
    EXPECT_NE(Value(Data("a")), Value("a"));
}

TEST(ValueTest, Descriptions) {
    EXPECT_EQ(Value().description(), "(null)");
    EXPECT_EQ(Value(true).description(), "1");
    EXPECT_EQ(Value(2.5).description(), "2.5");
    EXPECT_EQ(Value(-7).description(), "-7");
    EXPECT_EQ(Value("plain").description(), "plain");
    // The length is passed explicitly, and the hex digits come out in groups of four bytes, so
    // five bytes give one full group and a rest of one.
    EXPECT_EQ(Value(Data("\x01\x02\x03\x04\x05", 5)).description(), "<01020304 05>");
    EXPECT_EQ(Value(Date(0)).description(), "2001-01-01 00:00:00 +0000");
    EXPECT_EQ(Value::array({Value("a b"), Value(1)}).description(), "(\n    \"a b\",\n    1\n)");
    // A nested container closes at its own entry's indentation, even when it is empty.
    EXPECT_EQ(Value::dictionary({{"k", Value::array()}}).description(), "{\n    k = (\n    );\n}");
}

}  // namespace
}  // namespace kit
