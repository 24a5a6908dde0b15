#include "shared/utils/Base64.h"
#include "shared/utils/Random.h"
#include "shared/utils/StandardDescriptors.h"
#include "shared/utils/Utf8.h"
#include "shared/utils/Version.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace {

using keyvane::Version;

struct ParseCase {
    const char* text;
    std::optional<Version> expected;
};

TEST(VersionTest, ParsesOnlyThreeUnsignedDecimalPieces) {
    constexpr std::uint64_t max = UINT64_MAX;
    const ParseCase cases[] = {
        {"1.2.3", Version(1, 2, 3)},
        {"01.002.3", Version(1, 2, 3)},
        {"1..2.3", Version(1, 2, 3)},
        {".1.2.3.", Version(1, 2, 3)},
        {"+1.+2.+3", Version(1, 2, 3)},
        {"18446744073709551615.0.0", Version(max, 0, 0)},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.x", std::nullopt},
        {" 1.2.3", std::nullopt},
        {"1.2.3 ", std::nullopt},
        {"", std::nullopt},
        {"...", std::nullopt},
        {"-1.2.3", std::nullopt},            // strtoull would wrap this to 2^64-1
        {"18446744073709551616.0.0", std::nullopt},
        {"1.+.3", std::nullopt},
        {"1.++2.3", std::nullopt},
        {"0x1.2.3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Version::parse(text), expected) << '"' << text << '"';
    }
}

TEST(VersionTest, OrdersFieldByFieldAndStoresItsCanonicalText) {
    EXPECT_GT(Version(1, 10, 0), Version(1, 9, 9));
    EXPECT_GT(Version(2, 0, 0), Version(1, 99, 99));
    EXPECT_LT(Version(1, 2, 3), Version(1, 2, 4));
    EXPECT_LE(Version(1, 2, 3), Version(1, 2, 3));
    EXPECT_GT(Version(UINT64_MAX, 0, 0), Version(1, 0, 0)); // compared unsigned

    EXPECT_EQ(Version::decode("01.002.3").encode(), "1.2.3");
    EXPECT_EQ(Version(2, 15, 1).encode(), "2.15.1");
    try {
        Version::decode("abc");
        FAIL() << "decoding abc succeeded";
    } catch (const keyvane::DecodingError& error) {
        EXPECT_EQ(error.description(), "Invalid version format");
    }
}

TEST(RandomTest, AlphanumericTextHasTheLengthAndAlphabetAsked) {
    EXPECT_EQ(keyvane::randomAlphanumericString(0), "");
    const auto text = keyvane::randomAlphanumericString(4096);
    ASSERT_EQ(text.size(), 4096u);
    std::set<char> seen(text.begin(), text.end());
    for (const char c : seen) {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    }
    // 4096 uniform draws over 62 characters miss one with probability ~62·e^-66.
    EXPECT_EQ(seen.size(), 62u);
    EXPECT_NE(keyvane::randomAlphanumericString(16), keyvane::randomAlphanumericString(16));
}

TEST(RandomTest, BytesAndBoundedDrawsStayInRange) {
    EXPECT_TRUE(keyvane::randomBytes(0).empty());
    EXPECT_TRUE(keyvane::randomBytes(-3).empty());
    EXPECT_EQ(keyvane::randomBytes(32).size(), 32u);
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const auto value = keyvane::randomUniform(17);
        ASSERT_LT(value, 17u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 17u);
}

TEST(Base64Test, RoundTripsAndRefusesMalformedText) {
    for (std::size_t length = 0; length < 10; ++length) {
        const auto bytes = keyvane::randomBytes(static_cast<int>(length));
        EXPECT_EQ(keyvane::base64Decode(keyvane::base64Encode(bytes)), bytes);
    }
    EXPECT_EQ(keyvane::base64Encode({0xfb, 0xff}), "+/8=");
    // Unpadded quads, stray bits under the padding, padding inside the text, blanks: each is
    // some encoder's guess, never ours.
    for (const char* bad :
         {"A", "QQ", "QUI", "AB=C", "A===", "AB?D", "QQ=Q", "QR==", "====", "QQ== ", " QQ==", "QQ==QQ=="}) {
        EXPECT_FALSE(keyvane::base64Decode(bad).has_value()) << bad;
    }
}

TEST(Utf8Test, AcceptsWellFormedTextOnly) {
    auto check = [](std::initializer_list<std::uint8_t> bytes) {
        const std::vector<std::uint8_t> data(bytes);
        return keyvane::isValidUtf8(data);
    };
    EXPECT_TRUE(check({}));
    EXPECT_TRUE(check({'1', '2', '3', '4'}));
    EXPECT_TRUE(check({0xd0, 0xbf, 0xd0, 0xb8, 0xd0, 0xbd}));  // "пин"
    EXPECT_TRUE(check({0xf0, 0x9f, 0x94, 0x91}));              // U+1F511
    EXPECT_FALSE(check({0xff}));
    EXPECT_FALSE(check({0xc0, 0xaf}));                         // overlong "/"
    EXPECT_FALSE(check({0xed, 0xa0, 0x80}));                   // surrogate
    EXPECT_FALSE(check({0xf4, 0x90, 0x80, 0x80}));             // above U+10FFFF
    EXPECT_FALSE(check({0xd0}));                               // cut short
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

// Names cut to fit a bounded room: never inside a character while a whole one fits, the two
// encodings of one name cut alike, and a letter under any number of marks cut quickly.
TEST(Utf8Test, CutsTextAfterTheLastWholeCharacterThatFits) {
    const std::string acute = "\u0301";
    const std::string below = "\u0316"; // a mark of another class: reordering them is the slow path
    const struct {
        const char* why;
        std::string text;
        std::size_t room;
        std::string kept;
    } cases[] = {
        {"nothing", "", 64, ""},
        {"fits", "alice", 64, "alice"},
        {"fits exactly", std::string(64, 'a'), 64, std::string(64, 'a')},
        {"one byte over", std::string(65, 'a'), 64, std::string(64, 'a')},
        {"a two-byte letter does not fit in one byte", "ab\u00E9", 3, "ab"},
        {"a letter with its marks, whole or not at all", "abe\u0301\u0302", 4, "ab"},
        {"an emoji sequence is one character", "a\U0001F469\u200D\U0001F4BB", 8, "a"},
        {"a flag is two code points", "\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA", 12, "\U0001F1EB\U0001F1F7"},
        {"composed, cut", repeated("\u00E9", 40), 64, repeated("\u00E9", 32)},
        {"decomposed, cut as composed", repeated("e" + acute, 40), 64, repeated("\u00E9", 32)},
        {"decomposed, fits once composed", repeated("e" + acute, 30), 64, repeated("\u00E9", 30)},
        {"Hangul letters, fit once composed", repeated("\u1100\u1161\u11A8", 8), 64, repeated("\uAC01", 8)},
        {"one letter and 500,000 marks keeps its letter", "a" + repeated(acute, 500000), 64, "\u00E1" + repeated(acute, 31)},
        {"marks of two classes are put in order", "a" + repeated(acute + below, 250000), 64, "\u00E1" + repeated(below, 31)},
        {"a long character after short ones", "ann.e" + repeated(acute, 100), 64, "ann."},
        {"bytes that are not UTF-8", "a\xFF", 64, "a\uFFFD"},
    };
    for (const auto& [why, text, room, kept] : cases) {
        const auto cut = keyvane::cutUtf8(text, room);
        EXPECT_EQ(cut, kept) << why;
        EXPECT_LE(cut.size(), room) << why;
        EXPECT_TRUE(keyvane::isValidUtf8({reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()})) << why;
    }
}

} // namespace

// A program started with some of descriptors 0, 1 and 2 closed finds /dev/null on each of them,
// so the next file it opens cannot take their numbers (its writes to standard output or error
// would land there); the open ones stay as they were. In a child process each time: the test's
// own descriptors stay as they are.
TEST(StandardDescriptorsTest, ClosedOnesOpenOnDevNullAndOpenOnesStay) {
    const std::set<int> closedSets[] = {{0}, {1}, {2}, {1, 2}, {0, 1, 2}, {}};
    for (const auto& closed : closedSets) {
        std::string name = "closed:";
        for (const int descriptor : closed) {
            name += " " + std::to_string(descriptor);
        }
        SCOPED_TRACE(name);
        // The child reports by its status alone: its standard error may be one of those closed.
        EXPECT_EXIT(
            {
                // The open ones name a file that is not /dev/null, to tell them apart.
                const int file = ::open("/proc/self/exe", O_RDONLY);
                for (int descriptor = 0; descriptor <= 2; ++descriptor) {
                    if (closed.count(descriptor) != 0) {
                        ::close(descriptor);
                    } else {
                        ::dup2(file, descriptor);
                    }
                }
                ::close(file);
                if (!keyvane::openClosedStandardDescriptors()) {
                    std::_Exit(10);
                }
                for (int descriptor = 0; descriptor <= 2; ++descriptor) {
                    std::error_code error;
                    const auto target =
                        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), error);
                    if (error || (target == "/dev/null") != (closed.count(descriptor) != 0)) {
                        std::_Exit(20 + descriptor);
                    }
                }
                std::_Exit(::open("/proc/self/exe", O_RDONLY) > 2 ? 0 : 30);
            },
            ::testing::ExitedWithCode(0), "");
    }
}
