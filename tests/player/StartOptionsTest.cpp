// The player's command line: which windows start with which source, and the command lines it
// refuses.
#include <gtest/gtest.h>

#include "StartOptions.h"

namespace {

using PlayerSettings::SourceType;

struct OpenCase {
    std::vector<const char*> args;
    bool bRestore;
    // Per opened window: 's' stream over UDP, 't' stream over TCP, 'f' file.
    const char* kinds;
};

class StartOptionsOpenTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(StartOptionsOpenTest, FillsTheWindowsInOrder) {
    const OpenCase& c = GetParam();
    QStringList arguments{QStringLiteral("BrelsoPlayer")};
    for (const char* arg : c.args) arguments << QString::fromUtf8(arg);
    QString strError;
    const std::optional<StartOptions::Options> options = StartOptions::Parse(arguments, &strError);
    ASSERT_TRUE(options.has_value()) << strError.toStdString();
    EXPECT_EQ(options->bRestore, c.bRestore);
    const std::string kinds = c.kinds;
    ASSERT_EQ(options->nOpened, static_cast<int>(kinds.size()));
    for (size_t i = 0; i < options->session.windows.size(); ++i) {
        const PlayerSettings::WindowSource& source = options->session.windows[i];
        if (i >= kinds.size()) {
            EXPECT_EQ(source.type, SourceType::None) << i;
            continue;
        }
        EXPECT_EQ(source.type, kinds[i] == 'f' ? SourceType::File : SourceType::Stream) << i;
        EXPECT_EQ(source.bTcp, kinds[i] == 't' ? 1 : 0) << i;
        EXPECT_FALSE(source.strSource.isEmpty());
    }
    EXPECT_EQ(options->session.nCurrent, 0);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartOptionsOpenTest,
    ::testing::Values(OpenCase{{}, true, ""}, OpenCase{{"--no-restore"}, false, ""},
                      OpenCase{
                          {"--open", "rtsp://127.0.0.1:8554/live", "--open-tcp",
                           "rtsp://user:pw@127.0.0.1/live265", "--open", " /tmp/a recording.qf "},
                          false,
                          "stf"},
                      // Arguments the player does not know stay ignored, as before.
                      OpenCase{{"-style", "fusion", "--open", "clip.avi", "--verbose"}, false, "f"},
                      OpenCase{{"--open-tcp", "rtsp://a/1", "--open-tcp", "rtsp://a/2",
                                "--open-tcp", "rtsp://a/3", "--open-tcp", "rtsp://a/4"},
                               false,
                               "tttt"}));

TEST(StartOptionsTest, KeepsTheSourceAsGivenWithoutSurroundingSpace) {
    const auto options =
        StartOptions::Parse({QStringLiteral("BrelsoPlayer"), QStringLiteral("--open"),
                             QStringLiteral("  rtsp://127.0.0.1:8554/live  ")},
                            nullptr);
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->session.windows[0].strSource, QStringLiteral("rtsp://127.0.0.1:8554/live"));
}

struct RefusedCase {
    std::vector<const char*> args;
    const char* message;  // part of the message
};

class StartOptionsRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(StartOptionsRefusedTest, SaysWhy) {
    const RefusedCase& c = GetParam();
    QStringList arguments{QStringLiteral("BrelsoPlayer")};
    for (const char* arg : c.args) arguments << QString::fromUtf8(arg);
    QString strError;
    EXPECT_FALSE(StartOptions::Parse(arguments, &strError).has_value());
    EXPECT_TRUE(strError.contains(QString::fromUtf8(c.message))) << strError.toStdString();
    // A password given on the command line never shows in the message.
    EXPECT_FALSE(strError.contains(QStringLiteral("s3cret")));
}

const std::string kLongAddress = "rtsp://127.0.0.1/" + std::string(300, 'x');

INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartOptionsRefusedTest,
    ::testing::Values(RefusedCase{{"--open"}, "source is missing"},
                      RefusedCase{{"--open-tcp", " ", "--open", "a.qf"}, "source is missing"},
                      RefusedCase{{"--open", "a.qf", "--open", "b.qf", "--open", "c.qf", "--open",
                                   "d.qf", "--open", "e.qf"},
                                  "more than four"},
                      RefusedCase{{"--open-tcp", "rtsp://a/1", "--open-tcp", "rtsp://a/2",
                                   "--open-tcp", "rtsp://a/3", "--open-tcp", "rtsp://a/4",
                                   "--open-tcp", "rtsp://admin:s3cret@a/5"},
                                  "more than four"},
                      RefusedCase{{"--open-tcp", "a.qf"}, "rtsp:// address"},
                      RefusedCase{{"--open", "rtsp://admin:s3cret@"}, "not a usable"},
                      RefusedCase{{"--open", "RTSP://admin:s3cret@127.0.0.1/live"}, "not a usable"},
                      RefusedCase{{"--open", "rtsp://127.0.0.1:70000/live"}, "not a usable"},
                      RefusedCase{{"--open", kLongAddress.c_str()}, "not a usable"}));

}  // namespace
