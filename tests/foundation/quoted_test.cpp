// Document text cut for messages: short text as it is, long text cut on a
// character boundary, values described by their JSON text or their size.

#include "foundation/quoted.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvan::utils {
namespace {

using nlohmann::json;

const std::string ellipsis = "\xE2\x80\xA6";
const std::string huge(std::size_t{4} << 20, 'x');

TEST(QuotedExcerpt, ShortTextIsKeptAsItIs) {
  EXPECT_EQ(quoted_excerpt(""), "");
  EXPECT_EQ(quoted_excerpt("Crop Filter"), "Crop Filter");
  EXPECT_EQ(quoted_excerpt(std::string(80, 'a')), std::string(80, 'a'));
  // Bytes that are no UTF-8 are left alone when nothing is cut.
  EXPECT_EQ(quoted_excerpt("a\xFF\xC3"), "a\xFF\xC3");
}

TEST(QuotedExcerpt, LongTextKeepsItsFirstCharacters) {
  EXPECT_EQ(quoted_excerpt(std::string(81, 'a')), std::string(80, 'a') + ellipsis);
  EXPECT_EQ(quoted_excerpt(huge), std::string(80, 'x') + ellipsis);
  EXPECT_EQ(quoted_excerpt("abcdef", 3), "abc" + ellipsis);
  EXPECT_EQ(quoted_excerpt("abc", 0), ellipsis);
  EXPECT_EQ(quoted_excerpt("", 0), "");
}

TEST(QuotedExcerpt, CountsCharactersAndNeverCutsOneApart) {
  // Two, three and four bytes each.
  const std::string chars = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(quoted_excerpt(chars, 3), chars);
  EXPECT_EQ(quoted_excerpt(chars, 2), "\xC3\xA9\xE2\x82\xAC" + ellipsis);
  EXPECT_EQ(quoted_excerpt(chars, 1), "\xC3\xA9" + ellipsis);
  // A byte that starts no character counts as one, as does a cut-off sequence.
  EXPECT_EQ(quoted_excerpt("\xFF\xFE\xE2\x82", 2), "\xFF\xFE" + ellipsis);
  EXPECT_EQ(quoted_excerpt(std::string(100, '\xE2'), 5), std::string(5, '\xE2') + ellipsis);
}

TEST(JsonExcerpt, ScalarsReadAsTheirJsonText) {
  for (const json& value : {json(nullptr), json(true), json(-12), json(18446744073709551615ULL), json(2.5),
                            json("Crop Filter"), json("tab\there"), json("")}) {
    EXPECT_EQ(json_excerpt(value), value.dump()) << value.dump();
  }
}

TEST(JsonExcerpt, LongStringsAreCutBeforeTheyAreWritten) {
  EXPECT_EQ(json_excerpt(json(huge)), "\"" + std::string(79, 'x') + ellipsis);
  EXPECT_EQ(json_excerpt(json(std::string(78, 'y'))), "\"" + std::string(78, 'y') + "\"");
  EXPECT_EQ(json_excerpt(json(std::string(79, 'y'))), "\"" + std::string(79, 'y') + ellipsis);
  // Escapes count as the characters they are written with.
  EXPECT_EQ(json_excerpt(json(std::string(50, '\x01')), 14), "\"\\u0001\\u0001\\" + ellipsis);
  // Bytes that are no UTF-8 do not make the description fail.
  EXPECT_EQ(json_excerpt(json("a\xFF")), "\"a\xEF\xBF\xBD\"");
  EXPECT_EQ(json_excerpt(json(huge + "\xFF")), "\"" + std::string(79, 'x') + ellipsis);
}

TEST(JsonExcerpt, ContainersAreDescribedByTheirSize) {
  EXPECT_EQ(json_excerpt(json::array()), "an array of 0 values");
  EXPECT_EQ(json_excerpt(json::array({huge})), "an array of 1 value");
  EXPECT_EQ(json_excerpt(json::parse("[1, [2], {}]")), "an array of 3 values");
  EXPECT_EQ(json_excerpt(json::object()), "an object of 0 members");
  EXPECT_EQ(json_excerpt(json{{"name", huge}}), "an object of 1 member");
  EXPECT_EQ(json_excerpt(json{{"a", 1}, {"b", 2}}), "an object of 2 members");
  EXPECT_EQ(json_excerpt(json::binary({1, 2})), "binary data of 2 bytes");
  EXPECT_EQ(json_excerpt(json::binary({7})), "binary data of 1 byte");
}

}  // namespace
}  // namespace corvan::utils
