// Self-tests of the test servers and media helpers, using the ffmpeg and ffprobe programs as
// an independent RTSP client.
#include <gtest/gtest.h>

#include <string>

#include "H264Stream.h"
#include "ScriptedRtspServer.h"
#include "SdpText.h"
#include "TestMedia.h"
#include "TestRtspServer.h"

namespace Brelso::Testing {
namespace {

std::string probe(const std::string& url, const std::string& transport, bool* ok) {
    std::string output;
    *ok = runProgram(
        {"ffprobe", "-v", "error", "-timeout", "8000000", "-probesize", "100000",
         "-analyzeduration", "2000000", "-rtsp_transport", transport, "-show_entries",
         "stream=codec_name,channels,sample_rate:format=duration", "-of", "compact", url},
        &output);
    return output;
}

std::vector<Bytes> slices(const std::vector<Bytes>& nals) {
    std::vector<Bytes> result;
    for (const auto& nal : nals) {
        if (isSlice(nal)) result.push_back(nal);
    }
    return result;
}

TEST(H264Stream, GeneratedStreamSplitsIntoOneSlicePerPicture) {
    TempDir dir;
    ASSERT_TRUE(generateH264Stream(dir.file("a.h264"), 30));
    const auto nals = splitAnnexB(readFile(dir.file("a.h264")));
    EXPECT_EQ(slices(nals).size(), 30u);
    EXPECT_EQ(nalType(slices(nals)[0]), 5);
    EXPECT_FALSE(spropParameterSets(nals).empty());
    const RtpPlan plan = h264Plan(nals, 15, false, 200);
    EXPECT_EQ(plan.ticks.size(), 30u);
    EXPECT_TRUE(plan.ticks[0].back().marker);
}

class ScriptedServerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ScriptedServerTest, ServesPreparedH264ThatFfmpegReceivesUnchanged) {
    TempDir dir;
    ASSERT_TRUE(generateH264Stream(dir.file("in.h264"), 45));
    const auto nals = splitAnnexB(readFile(dir.file("in.h264")));
    ScriptedRtspServer server;
    server.setSdp(sdpSession({sdpH264(0, spropParameterSets(nals))}));
    server.setTrackPlan(0, h264Plan(nals, 30, true));
    ASSERT_TRUE(server.start());
    std::string output;
    ASSERT_TRUE(runProgram(
        {"ffmpeg", "-nostdin", "-v", "error", "-timeout", "8000000", "-rtsp_transport", GetParam(),
         "-i", server.url(), "-c", "copy", "-frames:v", "20", "-f", "h264", dir.file("out.h264")},
        &output))
        << output;
    const auto received = slices(splitAnnexB(readFile(dir.file("out.h264"))));
    const auto sent = slices(nals);
    ASSERT_GE(received.size(), 10u);
    for (size_t i = 0; i < received.size() && i < sent.size(); ++i) {
        EXPECT_EQ(received[i], sent[i]) << "slice " << i;
    }
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "OPTIONS");
    EXPECT_EQ(requests[1].method, "DESCRIBE");
    EXPECT_EQ(requests[2].method, "SETUP");
    EXPECT_EQ(requests[3].method, "PLAY");
    EXPECT_LT(requests[0].cseq(), requests[3].cseq());
    EXPECT_GE(server.rtpPacketsSent(0), 20u);
}

INSTANTIATE_TEST_SUITE_P(Transports, ScriptedServerTest, ::testing::Values("tcp", "udp"));

TEST(ScriptedServer, ErrorStatusEndsTheConversation) {
    ScriptedRtspServer server;
    server.setSdp(sdpSession({sdpH264(0, "")}));
    server.setStatus("DESCRIBE", 404);
    ASSERT_TRUE(server.start());
    bool ok = true;
    probe(server.url(), "tcp", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(server.count("DESCRIBE"), 1u);
    EXPECT_EQ(server.count("SETUP"), 0u);
}

TEST(ScriptedServer, SilentServerRecordsButNeverAnswers) {
    ScriptedRtspServer server;
    server.setSilent("*", true);
    ASSERT_TRUE(server.start());
    std::string output;
    EXPECT_FALSE(runProgram(
        {"ffprobe", "-v", "error", "-timeout", "2000000", "-rtsp_transport", "tcp", server.url()},
        &output));
    EXPECT_TRUE(server.waitForRequests("OPTIONS", 1, std::chrono::seconds(1)));
    EXPECT_EQ(server.count("DESCRIBE"), 0u);
}

TEST(TestRtspServer, LiveMountsCarryTheirCodecs) {
    TestRtspServer server;
    server.addLiveMounts();
    ASSERT_TRUE(server.start());
    struct Case {
        const char* path;
        std::vector<std::string> codecs;
    };
    const std::vector<Case> cases = {{TestRtspServer::kH264Pcmu, {"h264", "pcm_mulaw"}},
                                     {TestRtspServer::kH264Aac, {"h264", "aac"}},
                                     {TestRtspServer::kPcma, {"pcm_alaw"}}};
    for (const auto& c : cases) {
        bool ok = false;
        const std::string output = probe(server.url(c.path), "tcp", &ok);
        EXPECT_TRUE(ok) << c.path << ": " << output;
        for (const auto& codec : c.codecs) {
            EXPECT_NE(output.find("codec_name=" + codec), std::string::npos) << output;
        }
    }
}

TEST(TestRtspServer, CredentialsAreRequired) {
    for (unsigned method : {Tools::kAuthBasic, Tools::kAuthDigest}) {
        RtspServerConfig config;
        config.userName = "admin";
        config.password = "s3cret";
        config.authMethods = method;
        TestRtspServer server(config);
        server.addLiveMounts(Tools::kTransportTcp);
        ASSERT_TRUE(server.start());
        bool ok = false;
        std::string output = probe(server.url(TestRtspServer::kPcma, true), "tcp", &ok);
        EXPECT_TRUE(ok) << "method " << method << ": " << output;
        probe(server.url(TestRtspServer::kPcma, false), "tcp", &ok);
        EXPECT_FALSE(ok);
        probe(
            "rtsp://admin:wrong@127.0.0.1:" + std::to_string(server.port()) + TestRtspServer::kPcma,
            "tcp", &ok);
        EXPECT_FALSE(ok);
    }
}

// A file mount serves the generated file; ffprobe sees what it should.
struct FileMountCase {
    const char* name;
    bool (*generate)(const std::string& path);
    void (*addMount)(TestRtspServer& server, const std::string& path);
    const char* mount;
    const char* transport;
    const char* expected;  // in ffprobe's output
};

class FileMount : public ::testing::TestWithParam<FileMountCase> {};

TEST_P(FileMount, ServesTheFile) {
    const FileMountCase& c = GetParam();
    TempDir dir;
    ASSERT_TRUE(c.generate(dir.file("media.mp4")));
    TestRtspServer server;
    c.addMount(server, dir.file("media.mp4"));
    ASSERT_TRUE(server.start());
    bool ok = false;
    const std::string output = probe(server.url(c.mount), c.transport, &ok);
    EXPECT_TRUE(ok) << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    TestRtspServer, FileMount,
    ::testing::Values(
        FileMountCase{"Mpeg4FileMountServesMpeg4",
                      [](const std::string& path) { return generateMpeg4Video(path, 150); },
                      [](TestRtspServer& server, const std::string& path) {
                          server.addMpeg4FileMount("/m4v", path);
                      },
                      "/m4v", "udp", "codec_name=mpeg4"},
        FileMountCase{"RecordedMountAnnouncesItsLength",
                      [](const std::string& path) { return generateMp4Recording(path, 10); },
                      [](TestRtspServer& server, const std::string& path) {
                          server.addRecordedMount("/rec", path);
                      },
                      "/rec", "tcp", "duration=10."}),
    [](const ::testing::TestParamInfo<FileMountCase>& info) {
        return std::string(info.param.name);
    });

TEST(TestRtspServer, RestartsOnTheSamePort) {
    TestRtspServer server;
    server.addLiveMounts();
    ASSERT_TRUE(server.start());
    const uint16_t port = server.port();
    server.stop();
    bool ok = true;
    probe(server.url(TestRtspServer::kPcma), "tcp", &ok);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(server.restart()) << server.lastError();
    EXPECT_EQ(server.port(), port);
    probe(server.url(TestRtspServer::kPcma), "udp", &ok);
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace Brelso::Testing
