// RTSPClient against servers in the forms seen in the field: the exact bytes of every request
// (one line per header), replies without CSeq (also a 401), header names in odd case, extra
// spaces, Session parameters the client does not know, Transport parameters in another
// order. Every conversation must play; each deviation is reported once.
#include <gtest/gtest.h>
#include <strings.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "CollectingSink.h"
#include "LoopHarness.h"
#include "MediaSession.h"
#include "RTSPClient.h"
#include "ScriptedRtspServer.h"
#include "SdpText.h"

using namespace kx::media;
using namespace kx::media::test;
using Brelso::Testing::RtpPlan;
using Brelso::Testing::ScriptedRtspServer;

namespace {

const std::vector<uint8_t> kSps = {0x67, 0x42, 0xC0, 0x1E, 0xD9, 0x00, 0xA0, 0x47, 0xFE, 0xC8};
const std::vector<uint8_t> kPps = {0x68, 0xCB, 0x83, 0xCB, 0x20};

// Drives OPTIONS, DESCRIBE, SETUP of both tracks, PLAY, waits for video frames, then
// GET_PARAMETER and TEARDOWN; records every result code and every notice.
class Conversation : public RTSPClient {
public:
    Conversation(LoopHarness& h, const std::string& url, bool tcp)
        : RTSPClient(h.env, url.c_str()), m_h(h), m_tcp(tcp) {
        h.env.setNoticeHandler(
            [](void* self, UsageEnvironment::Notice, const char* text) {
                static_cast<Conversation*>(self)->notices.push_back(text);
            },
            this);
    }
    ~Conversation() override {
        m_h.env.setNoticeHandler(nullptr, nullptr);
        if (session != nullptr) {
            for (auto& sub : session->subsessions()) Medium::close(sub->sink);
        }
        Medium::close(session);
    }

    void start() { sendOptionsCommand(&handler); }

    std::vector<int> codes;
    std::vector<std::string> notices;
    MediaSession* session = nullptr;
    CollectingSink* video = nullptr;

private:
    static void handler(RTSPClient* c, int code, char* text) {
        auto* self = static_cast<Conversation*>(c);
        const std::string body = text ? text : "";
        delete[] text;
        self->codes.push_back(code);
        if (code != 0) return self->m_h.stop();
        self->next(body);
    }
    void next(const std::string& body) {
        switch (codes.size()) {
            case 1:
                sendDescribeCommand(&handler);
                break;
            case 2:
                session = MediaSession::createNew(m_h.env, body.c_str());
                ASSERT_NE(session, nullptr);
                for (auto& sub : session->subsessions()) ASSERT_TRUE(sub->initiate());
                video = CollectingSink::createNew(m_h.env);
                session->subsessions()[0]->sink = video;
                video->startPlaying(*session->subsessions()[0]->readSource(), nullptr, nullptr);
                video->onFrame = [this](CollectingSink& s) {
                    if (s.frames.size() == 3)
                        sendGetParameterCommand(*session, &handler, "position");
                };
                sendSetupCommand(*session->subsessions()[0], &handler, false, m_tcp);
                break;
            case 3:
                sendSetupCommand(*session->subsessions()[1], &handler, false, m_tcp);
                break;
            case 4:
                sendPlayCommand(*session, &handler);
                break;
            case 5:
                break;  // frames come; the third sends GET_PARAMETER
            case 6:
                sendTeardownCommand(*session, &handler);
                break;
            default:
                m_h.stop();
        }
    }

    LoopHarness& m_h;
    bool m_tcp;
};

struct ConversationHolder {
    Conversation* c = nullptr;
    ~ConversationHolder() { Medium::close(c); }
};

class RtspClientInteropTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.setSdp(Brelso::Testing::sdpSession(
            {Brelso::Testing::sdpH264(0, "Z0IAKeKQFAe2AtwEBAaQeJEV,aM48gA=="),
             Brelso::Testing::sdpMedia(1, "audio", 0, "PCMU/8000")}));
        server.setTrackPlan(
            0, Brelso::Testing::singlePacketPlan(96, {kSps, kPps, std::vector<uint8_t>(900, 0x65)},
                                                 10, 3600, true));
        server.setSessionTimeout(30);
        ASSERT_TRUE(server.start());
    }

    // Plays through the whole conversation; true when every step succeeded.
    void converse(bool tcp, const std::string& url = "") {
        holder.c = new Conversation(h, url.empty() ? server.url() : url, tcp);
        holder.c->start();
        ASSERT_TRUE(h.run());
        ASSERT_EQ(holder.c->codes, std::vector<int>(7, 0));
        EXPECT_EQ(holder.c->sessionTimeoutParameter(), 30u);
        ASSERT_GE(holder.c->video->frames.size(), 3u);
        EXPECT_EQ(holder.c->video->frames[0].bytes, kSps);
    }

    ScriptedRtspServer server;
    LoopHarness h;
    ConversationHolder holder;
};

// Counts the header lines of one raw request by lower-case name.
std::map<std::string, int> headerCounts(const std::string& raw) {
    std::map<std::string, int> counts;
    size_t pos = raw.find("\r\n");
    while (pos != std::string::npos && pos + 2 < raw.size()) {
        const size_t end = raw.find("\r\n", pos + 2);
        const std::string line = raw.substr(pos + 2, end - pos - 2);
        pos = end;
        if (line.empty()) break;
        std::string name = line.substr(0, line.find(':'));
        for (char& ch : name) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        ++counts[name];
    }
    return counts;
}

TEST_F(RtspClientInteropTest, EveryRequestCarriesEachHeaderOnce) {
    server.setBasicAuth("viewer", "s3cret");
    converse(false, "rtsp://viewer:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/stream");
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 8u);  // the first OPTIONS twice (401, then with credentials)
    int lastCSeq = 0;
    for (const auto& request : requests) {
        for (const auto& [name, count] : headerCounts(request.raw)) {
            EXPECT_EQ(count, 1) << name << " in\n" << request.raw;
        }
        EXPECT_EQ(headerCounts(request.raw)["cseq"], 1) << request.raw;
        EXPECT_GT(request.cseq(), lastCSeq) << request.raw;
        lastCSeq = request.cseq();
    }
    EXPECT_EQ(requests[requests.size() - 2].body, "position\r\n");  // GET_PARAMETER
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_TRUE(requests.back().hasHeader("Authorization"));
}

struct QuirkCase {
    const char* name;
    unsigned quirks;
    bool tcp;
    std::vector<const char*> notices;  // each reported exactly once
};

class ServerQuirk : public RtspClientInteropTest,
                    public ::testing::WithParamInterface<QuirkCase> {};

TEST_P(ServerQuirk, StillPlaysAndSaysSoOnce) {
    const QuirkCase& c = GetParam();
    server.setQuirks(c.quirks);
    // A camera with a password: its 401 carries the same quirks.
    server.setBasicAuth("viewer", "s3cret");
    converse(c.tcp, "rtsp://viewer:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/stream");
    const auto requests = server.requests();
    // The session id is taken without its parameters.
    EXPECT_EQ(requests.back().method, "TEARDOWN");
    EXPECT_EQ(requests.back().header("Session").find(';'), std::string::npos);
    EXPECT_FALSE(requests.back().header("Session").empty());
    for (const char* expected : c.notices) {
        int seen = 0;
        for (const std::string& notice : holder.c->notices) {
            if (notice.find(expected) != std::string::npos) ++seen;
        }
        EXPECT_EQ(seen, 1) << expected;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ServerQuirk,
    ::testing::Values(
        QuirkCase{"noCSeq", ScriptedRtspServer::kQuirkNoCSeq, false, {"without CSeq"}},
        QuirkCase{"noCSeqTcp", ScriptedRtspServer::kQuirkNoCSeq, true, {"without CSeq"}},
        QuirkCase{"lowerCase", ScriptedRtspServer::kQuirkLowerCaseHeaders, false, {"unusual case"}},
        QuirkCase{"extraSpaces",
                  ScriptedRtspServer::kQuirkExtraSpaces,
                  false,
                  {"extra spaces in header lines", "status line"}},
        QuirkCase{"sessionParams",
                  ScriptedRtspServer::kQuirkSessionParams,
                  false,
                  {"Session header with unknown parameters"}},
        QuirkCase{"transportOrder",
                  ScriptedRtspServer::kQuirkTransportOrder,
                  false,
                  {"Transport parameters"}},
        QuirkCase{"transportOrderTcp",
                  ScriptedRtspServer::kQuirkTransportOrder,
                  true,
                  {"Transport parameters"}},
        QuirkCase{"all",
                  0x1F,
                  false,
                  {"without CSeq", "unusual case", "extra spaces in header lines", "Session header",
                   "Transport parameters"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtspClientInteropTest, UnusualRepliesAreNotReportedForUsualServers) {
    converse(false);
    EXPECT_TRUE(holder.c->notices.empty()) << holder.c->notices.front();
}

}  // namespace
