#include "JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace pinvale::cli;

TEST(JsonWriterTest, EscapesEverythingJsonRequires)
{
    EXPECT_EQ(JsonQuote("plain"), "\"plain\"");
    EXPECT_EQ(JsonQuote("say \"hi\" \\ now"), "\"say \\\"hi\\\" \\\\ now\"");
    EXPECT_EQ(JsonQuote("a\nb\tc\rd\be\ff"), "\"a\\nb\\tc\\rd\\be\\ff\"");
    EXPECT_EQ(JsonQuote(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\\u007f\"");
    EXPECT_EQ(JsonQuote(std::string("nul\0end", 7)), "\"nul\\u0000end\"");
    EXPECT_EQ(JsonQuote("Fuse を消す"), "\"Fuse を消す\"");
}

// A device's serial number is whatever bytes it sends: what is not valid
// UTF-8 becomes U+FFFD, and every valid character passes unchanged.
TEST(JsonWriterTest, InvalidUtf8BecomesTheReplacementCharacter)
{
    struct Case {
        std::string text;
        const char* json;
    };
    const Case cases[] = {
        {"J-\xff" "01", "\"J-\\ufffd01\""},                  // a byte that starts nothing
        {"\x80", "\"\\ufffd\""},                                  // a stray continuation byte
        {"ab\xc3", "\"ab\\ufffd\""},                              // cut short at the end
        {"\xe3\x81" "x", "\"\\ufffd\\ufffdx\""},                     // cut short before an ASCII byte
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                       // overlong '/'
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},            // a UTF-16 surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},    // past U+10FFFF
        {"\xc3\xa9\xf0\x9f\x94\x8c", "\"\xc3\xa9\xf0\x9f\x94\x8c\""},  // two and four bytes, valid
    };
    for (const Case& c : cases) EXPECT_EQ(JsonQuote(c.text), c.json) << c.json;
}

TEST(JsonWriterTest, KeepsMemberOrderAndWritesNonFiniteNumbersAsNull)
{
    JsonObject inner;
    inner.AddInteger("low", 98).AddNull("high");
    JsonObject json;
    json.AddString("command", "bench")
        .AddInteger("count", -3)
        .AddReal("rate", 1231.46, 1)
        .AddReal("inf", std::numeric_limits<double>::infinity(), 1)
        .AddReal("nan", std::numeric_limits<double>::quiet_NaN(), 1)
        .AddBool("ok", true)
        .AddObject("fuses", inner)
        .AddIntegerArray("signature", {30, 146, 6})
        .AddIntegerArray("none", {});
    EXPECT_EQ(json.Text(), "{\"command\":\"bench\",\"count\":-3,\"rate\":1231.5,\"inf\":null,\"nan\":null,\"ok\":true,"
                           "\"fuses\":{\"low\":98,\"high\":null},\"signature\":[30,146,6],\"none\":[]}");
    EXPECT_EQ(JsonObject().Text(), "{}");
}
