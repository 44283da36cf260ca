// Stream addresses built from logins, and their log form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RtspUrl.h"

namespace kx::sdk {
namespace {

LoginParams login(const char* host, uint16_t port, const char* user, const char* password) {
    LoginParams p;
    std::strncpy(p.szHost, host, sizeof p.szHost - 1);
    p.nPort = port;
    std::strncpy(p.szUserName, user, sizeof p.szUserName - 1);
    std::strncpy(p.szPassword, password, sizeof p.szPassword - 1);
    return p;
}

std::string build(const LoginParams& p, uint16_t offset, const char* path) {
    char url[kRtspUrlSize];
    std::memset(url, 'z', sizeof url);
    if (!BuildRtspUrl(p, offset, path, url, sizeof url)) {
        EXPECT_EQ(url[0], '\0');
        return "<invalid>";
    }
    return url;
}

TEST(RtspUrlTest, Forms) {
    EXPECT_EQ(build(login("192.168.1.64", 554, "admin", "12345"), 0, "/h264/ch1"),
              "rtsp://admin:12345@192.168.1.64:554/h264/ch1");
    EXPECT_EQ(build(login("10.0.0.1", 8554, "admin", ""), 0, "/live"),
              "rtsp://admin@10.0.0.1:8554/live");
    EXPECT_EQ(build(login("10.0.0.1", 8554, "", ""), 0, "/live"), "rtsp://10.0.0.1:8554/live");
    EXPECT_EQ(build(login("10.0.0.1", 8554, "", "secret"), 0, "/live"),
              "rtsp://10.0.0.1:8554/live");
    EXPECT_EQ(build(login("10.0.0.1", 554, "", ""), 2, ""), "rtsp://10.0.0.1:556");
    EXPECT_EQ(build(login("10.0.0.1", 0, "", ""), 2, "/a"), "rtsp://10.0.0.1/a");
}

TEST(RtspUrlTest, UserNameAndPasswordAreEncoded) {
    // "@", "/", ":" and "%" of a password would otherwise move the end of the user
    // information or be decoded into other bytes on the way to the server.
    EXPECT_EQ(build(login("10.0.0.1", 554, "ad min", "p@ss/w:%41"), 0, "/live"),
              "rtsp://ad%20min:p%40ss%2Fw%3A%2541@10.0.0.1:554/live");
    EXPECT_EQ(build(login("10.0.0.1", 554, "\xE7\x94\xA8", "a-b._~"), 0, "/x"),
              "rtsp://%E7%94%A8:a-b._~@10.0.0.1:554/x");
}

TEST(RtspUrlTest, PortSumIsNotReducedTo16Bits) {
    EXPECT_EQ(build(login("127.0.0.1", 65534, "", ""), 2, "/x"), "rtsp://127.0.0.1:65536/x");
}

TEST(RtspUrlTest, LongestUserNameIsWrittenWhole) {
    const std::string user(49, 'u');
    EXPECT_EQ(build(login("1.2.3.4", 554, user.c_str(), "p"), 0, "/"),
              "rtsp://" + user + ":p@1.2.3.4:554/");
}

TEST(RtspUrlTest, InvalidAddresses) {
    EXPECT_EQ(build(login("", 554, "", ""), 0, "/x"), "<invalid>");
    EXPECT_EQ(build(login("1.2.3.4", 65535, "", ""), 0, "/x"), "<invalid>");
    EXPECT_EQ(build(login("1.2.3.4", 554, "", ""), 0, nullptr), "<invalid>");
    EXPECT_EQ(build(login("1.2.3.4", 554, "", ""), 0, "/a\r\nX-Injected: 1"), "<invalid>");
    EXPECT_EQ(build(login("1.2.3.4", 554, "u\n", "p"), 0, "/a"), "<invalid>");
    EXPECT_EQ(build(login("1.2.3.4", 554, "u", "p\t"), 0, "/a"), "<invalid>");
}

TEST(RtspUrlTest, AddressMustFit255Characters) {
    const std::string prefix = "rtsp://1.2.3.4:554";
    const std::string fits(255 - prefix.size(), 'p');
    EXPECT_EQ(build(login("1.2.3.4", 554, "", ""), 0, fits.c_str()), prefix + fits);
    const std::string tooLong = fits + "q";
    EXPECT_EQ(build(login("1.2.3.4", 554, "", ""), 0, tooLong.c_str()), "<invalid>");
}

TEST(RtspUrlTest, LogFormHidesThePassword) {
    EXPECT_EQ(MaskRtspUrl("rtsp://admin:12345@1.2.3.4:554/a"), "rtsp://admin:***@1.2.3.4:554/a");
    EXPECT_EQ(MaskRtspUrl("rtsp://admin@1.2.3.4:554/a"), "rtsp://admin@1.2.3.4:554/a");
    EXPECT_EQ(MaskRtspUrl("rtsp://1.2.3.4:554/a"), "rtsp://1.2.3.4:554/a");
    const std::string masked = MaskRtspUrl("rtsp://u:p@ss/w:rd@1.2.3.4:554/a");
    EXPECT_EQ(masked.find("p@ss"), std::string::npos);
    EXPECT_EQ(masked.find("w:rd"), std::string::npos);
    EXPECT_EQ(masked, "rtsp://u:***@1.2.3.4:554/a");
    EXPECT_EQ(MaskRtspUrl(nullptr), "");
}

TEST(RtspUrlTest, AddressesInRepliesAreLoggedWithoutPasswords) {
    const std::string sdp =
        "v=0\r\na=control:rtsp://admin:hunter2@10.0.0.1:554/ch1/\r\n"
        "m=video 0 RTP/AVP 96\r\na=control:rtsp://admin:hunter2@10.0.0.1:554/ch1/trackID=1\r\n"
        "a=x-url:\"rtsp://u:p@h/a\" rtsp://nouser/b\r\n";
    const std::string masked = MaskRtspUrlsInText(sdp.c_str());
    EXPECT_EQ(masked.find("hunter2"), std::string::npos);
    EXPECT_EQ(masked,
              "v=0\r\na=control:rtsp://admin:***@10.0.0.1:554/ch1/\r\n"
              "m=video 0 RTP/AVP 96\r\na=control:rtsp://admin:***@10.0.0.1:554/ch1/trackID=1\r\n"
              "a=x-url:\"rtsp://u:***@h/a\" rtsp://nouser/b\r\n");
    EXPECT_EQ(MaskRtspUrlsInText("no address"), "no address");
    EXPECT_EQ(MaskRtspUrlsInText(nullptr), "");
}

}  // namespace
}  // namespace kx::sdk
