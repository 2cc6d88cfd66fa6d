#include "data/datasources/local/store_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the JSON parser makes of a store file: the object, or none.
std::optional<Json> parsedWhole(const std::string &text)
{
    if (json::nestsDeeperThan(text.data(), text.data() + text.size(), json::maxDepth))
        return std::nullopt;
    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    return j;
}

// The members read member by member, the long texts put back in their places.
std::optional<Json> parsedByMember(const std::string &text, qsizetype longText)
{
    std::optional<StoreText> read = StoreText::parse(text.data(), text.data() + text.size(), longText);
    if (!read)
        return std::nullopt;
    Json document = read->document;
    for (const auto &[key, bytes] : read->texts) {
        EXPECT_TRUE(document.contains(key) && document[key].is_null()) << key;
        EXPECT_GE(bytes.size(), 0);
        document[key] = bytes.toStdString();
    }
    return document;
}

} // namespace

// The member-by-member reader agrees with the JSON parser on every store text, good or damaged, with
// texts read as long ones or short ones.
TEST(StoreTextTest, AgreesWithTheParserOnEveryText)
{
    const std::vector<std::string> texts = {
        "{}",
        " \n{ \t}\r\n",
        "\xEF\xBB\xBF{\"a\":1}",
        "{\"a\":1,\"a\":\"x\"}",
        "{\"a\":\"x\",\"b\":2,\"a\":[3]}",
        R"({"k":"v","n":null,"b":true,"f":false,"l":[1,{"x":"y}]"}],"o":{"p":[],"q":"{"},"num":-1.5e3,"z":0})",
        R"({ "a" : 1 , "b" :"two" })",
        R"({"":"empty key","e":""})",
        R"({"esc":"\u00e9\u4E2D\ud83d\ude00\/\b\f\n\r\t\"\\ \u0000 end"})",
        "{\"raw\":\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80\"}",
        R"({"k\u0041\n":"escaped key"})",
        "{\"a\":\"x\"}\n",
        // damaged
        "",
        "[]",
        "\"{}\"",
        "{",
        "{\"a\":1",
        "{\"a\":1,}",
        "{,}",
        "{\"a\" 1}",
        "{\"a\":}",
        "{\"a\":1}x",
        "{\"a\":1}{}",
        "{\"a\":\"x}",
        "{\"a\":tru}",
        "{\"a\":01}",
        "{\"a\":[1,2}}",
        "{a:1}",
        "\xEF\xBB{\"a\":1}",
        "{\"a\":\"\x01\"}",
        "{\"a\":\"tab\there\"}",
        R"({"a":"\q"})",
        R"({"a":"\ud800"})",
        R"({"a":"\udc00"})",
        R"({"a":"\ud800\u0041"})",
        R"({"a":"\ud800\n"})",
        R"({"a":"\u12g4"})",
        R"({"a":"\u12"})",
        R"({"a":"\")",
        "{\"a\":\"\xC0\x80\"}",
        "{\"a\":\"\xED\xA0\x80\"}",
        "{\"a\":\"\xF4\x90\x80\x80\"}",
        "{\"a\":\"\xF5\x80\x80\x80\"}",
        "{\"a\":\"\x80\"}",
        "{\"a\":\"\xE4\xB8\"}",
        "{\"a\":\"\xE4\xB8\\n\"}",
        "{\"\xFF\":1}",
        "{\"a\":\xEF\xBB\xBF\"x\"}",
        "{\"a\":\xEF\xBB\xBF"
        "1}",
        "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}",
        // A NUL outside a string ends the input; inside one it is a raw control character.
        std::string("{\"a\":1}\0\0\0", 10),
        std::string("{\"a\":\"x}\"}\0{", 12),
        std::string("{\"a\":1\0}", 9),
        std::string("{\"a\":\"x\0\"}", 10),
        std::string("{\"a\":[1\0]}", 11),
        std::string("\0{}", 3),
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        const std::optional<Json> expected = parsedWhole(text);
        for (const qsizetype longText : {qsizetype(0), qsizetype(3), StoreText::longText})
            EXPECT_EQ(parsedByMember(text, longText), expected) << "long from " << longText;
    }
}

// Texts at or over the threshold come out as bytes, in file order with the rest; shorter ones stay
// in the document.
TEST(StoreTextTest, LongTextsAreKeptAsBytesInTheirPlaces)
{
    const std::string keys(5000, 'k');
    const std::string text = R"({"first":"short","keys":")" + keys + R"(\"","last":true,"quoted":"\"\"\""})";
    const std::optional<StoreText> read = StoreText::parse(text.data(), text.data() + text.size(), 6);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->document.dump(), R"({"first":"short","keys":null,"last":true,"quoted":null})");
    ASSERT_EQ(read->texts.size(), 2u);
    EXPECT_EQ(read->texts.at("keys"), QByteArray::fromStdString(keys + "\""));
    EXPECT_EQ(read->texts.at("keys").capacity(), qsizetype(keys.size() + 1)) << "allocated at its size";
    EXPECT_EQ(read->texts.at("quoted"), QByteArray("\"\"\""));
}
