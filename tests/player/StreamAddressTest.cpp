#include <gtest/gtest.h>

#include <string>

#include "StreamAddress.h"

namespace {

struct AcceptedCase {
    const char* address;
    int pattern;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) {
    *os << c.address;
}

class AcceptedAddress : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedAddress, SplitsIntoItsParts) {
    const AcceptedCase& c = GetParam();
    const std::optional<StreamAddress> result = SplitStreamAddress(c.address);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->nPattern, c.pattern);
    EXPECT_EQ(result->strUser, c.user);
    EXPECT_EQ(result->strPassword, c.password);
    EXPECT_EQ(result->strHost, c.host);
    EXPECT_EQ(result->nPort, c.port);
    EXPECT_EQ(result->strPath, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    SixForms, AcceptedAddress,
    ::testing::Values(
        AcceptedCase{"rtsp://admin:12345@192.168.1.64:8554/live/main", 1, "admin", "12345",
                     "192.168.1.64", 8554, "/live/main"},
        AcceptedCase{"rtsp://admin:12345@192.168.1.64/live/main", 2, "admin", "12345",
                     "192.168.1.64", 554, "/live/main"},
        AcceptedCase{"rtsp://admin@192.168.1.64:8554/live", 3, "admin", "", "192.168.1.64", 8554,
                     "/live"},
        AcceptedCase{"rtsp://admin@192.168.1.64/live", 4, "admin", "", "192.168.1.64", 554,
                     "/live"},
        AcceptedCase{"rtsp://192.168.1.64:8554/live", 5, "", "", "192.168.1.64", 8554, "/live"},
        AcceptedCase{"rtsp://192.168.1.64/live", 6, "", "", "192.168.1.64", 554, "/live"}));

INSTANTIATE_TEST_SUITE_P(
    Details, AcceptedAddress,
    ::testing::Values(
        // A colon inside the password belongs to it.
        AcceptedCase{"rtsp://u:pa:ss@h:10/p", 1, "u", "pa:ss", "h", 10, "/p"},
        AcceptedCase{"rtsp://u:pa:ss@h/p", 2, "u", "pa:ss", "h", 554, "/p"},
        // A colon inside the user name splits it: the rest becomes the password.
        AcceptedCase{"rtsp://us:er@h:10/p", 1, "us", "er", "h", 10, "/p"},
        AcceptedCase{"rtsp://us:er:pw@h/p", 2, "us", "er:pw", "h", 554, "/p"},
        // The user information ends at the last "@" before the first "/": the password may
        // hold "@" (and ":"), an "@" in the path is no user information.
        AcceptedCase{"rtsp://u:p@ss@h/p", 2, "u", "p@ss", "h", 554, "/p"},
        AcceptedCase{"rtsp://user:p@ss@host:554/path", 1, "user", "p@ss", "host", 554, "/path"},
        AcceptedCase{"rtsp://u:a@b:c@h:10/p", 1, "u", "a@b:c", "h", 10, "/p"},
        AcceptedCase{"rtsp://u:@@h/p", 2, "u", "@", "h", 554, "/p"},
        AcceptedCase{"rtsp://u@x@h:10/p", 3, "u@x", "", "h", 10, "/p"},
        AcceptedCase{"rtsp://u:p@h/a@b", 2, "u", "p", "h", 554, "/a@b"},
        AcceptedCase{"rtsp://h/a@b", 6, "", "", "h", 554, "/a@b"},
        AcceptedCase{"rtsp://h:10/x@y:20/z", 5, "", "", "h", 10, "/x@y:20/z"},
        // White space after the path ends it.
        AcceptedCase{"rtsp://h:8554/live/main extra words", 5, "", "", "h", 8554, "/live/main"},
        AcceptedCase{"rtsp://h/live\tmore", 6, "", "", "h", 554, "/live"},
        // A port is a scanned number: white space before it, and before the path, is skipped.
        AcceptedCase{"rtsp://h: 8554/live", 5, "", "", "h", 8554, "/live"},
        AcceptedCase{"rtsp://h:8554 /live", 5, "", "", "h", 8554, "/live"},
        AcceptedCase{"rtsp://h:+8554/live", 5, "", "", "h", 8554, "/live"},
        // The path is whatever follows the number.
        AcceptedCase{"rtsp://h:8554live", 5, "", "", "h", 8554, "live"},
        AcceptedCase{"rtsp://h/", 6, "", "", "h", 554, "/"},
        // The highest 16-bit numbers pass here (the stream library refuses 65535 itself).
        AcceptedCase{"rtsp://h:65535/p", 5, "", "", "h", 65535, "/p"},
        AcceptedCase{"rtsp://h:0/p", 5, "", "", "h", 0, "/p"},
        // A colon inside the path: a number after it is read as a port, anything else not.
        AcceptedCase{"rtsp://h/a:x", 6, "", "", "h", 554, "/a:x"},
        AcceptedCase{"rtsp://h/a:5b", 5, "", "", "h/a", 5, "b"},
        // A colon without a number stays in the host.
        AcceptedCase{"rtsp://h:/p", 6, "", "", "h:", 554, "/p"},
        // A number that is no port only refuses the address when its form fits otherwise.
        AcceptedCase{"rtsp://h/:-95", 6, "", "", "h", 554, "/:-95"},
        AcceptedCase{"rtsp://h/:99999", 6, "", "", "h", 554, "/:99999"},
        // Narrow text of Chinese user names passes byte for byte.
        AcceptedCase{"rtsp://\xE7\x94\xA8\xE6\x88\xB7:\xE5\xAF\x86@h/p", 2,
                     "\xE7\x94\xA8\xE6\x88\xB7", "\xE5\xAF\x86", "h", 554, "/p"}));

class RefusedAddress : public ::testing::TestWithParam<std::string> {};

TEST_P(RefusedAddress, MatchesNoForm) {
    EXPECT_FALSE(SplitStreamAddress(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Failing, RefusedAddress,
                         ::testing::Values(
                             // No path after host and port.
                             "rtsp://h:554", "rtsp://h", "rtsp://u:p@h:554", "rtsp://u@h",
                             "rtsp://h:554   ",
                             // White space before the scheme.
                             " rtsp://h/p", "\trtsp://h:554/p",
                             // The scheme is matched exactly, case included.
                             "RTSP://h/p", "rtsp:/h/p", "http://h/p", "", "rtsp://",
                             // Empty parts.
                             "rtsp:///p", "rtsp://@h", "rtsp://u:@h", "rtsp://@h/p",
                             // Ports beyond 16 bits, or negative.
                             "rtsp://h:65536/p", "rtsp://h:99999999999999999999/p",
                             "rtsp://u:p@h:70000/p", "rtsp://u@h:123456/p", "rtsp://h:-1/p"));

TEST(StreamAddress, PortBeyondSixteenBitsIsNotReadAsAnotherForm) {
    // Without the refusal the host-and-path form would take "h:65536" as host.
    EXPECT_FALSE(SplitStreamAddress("rtsp://h:65536/p"));
    EXPECT_TRUE(SplitStreamAddress("rtsp://h:65535/p"));
}

TEST(StreamAddress, TextLongerThanANarrowBufferIsRefused) {
    const std::string prefix = "rtsp://h/";
    const std::string fits = prefix + std::string(255 - prefix.size(), 'x');
    ASSERT_EQ(fits.size(), 255u);
    const std::optional<StreamAddress> result = SplitStreamAddress(fits);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->strPath.size(), 255u - 8u);
    EXPECT_FALSE(SplitStreamAddress(fits + "x"));
}

TEST(StreamAddress, EmbeddedNulIsRefused) {
    EXPECT_FALSE(SplitStreamAddress(std::string("rtsp://h/p\0q", 12)));
    EXPECT_FALSE(SplitStreamAddress(std::string("rtsp://u\0x@h/p", 14)));
}

TEST(StreamAddress, FailedEarlierFormLeavesNoStaleParts) {
    // Form 1 fills user and password before it fails on the missing port; the form that
    // wins has no user name, so nothing of that attempt may survive.
    const std::optional<StreamAddress> result = SplitStreamAddress("rtsp://a:b@c/d");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->nPattern, 2);
    const std::optional<StreamAddress> plain = SplitStreamAddress("rtsp://c:80/d@x");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->nPattern, 5);
    EXPECT_EQ(plain->strUser, "");
    EXPECT_EQ(plain->strPassword, "");
    EXPECT_EQ(plain->strHost, "c");
    EXPECT_EQ(plain->strPath, "/d@x");
}

}  // namespace
