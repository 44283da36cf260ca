// The library's operations as the exports offer them: initialisation, logins, handles and
// the failure values, without any server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CLog.h"
#include "CNetSdkInstance.h"
#include "KXRtspSdk.h"

namespace kx::sdk {
namespace {

namespace fs = std::filesystem;

// The result names keep the values callers were built against.
static_assert(KX_NET_OK == 1 && KX_NET_FAIL == 0);
static_assert(KX_NET_INVALID_HANDLE == -1 && KX_NET_NO_LENGTH == -3);

// Runs a test in a folder of its own holding "D:/log", so that the log is written there.
class LogFolder {
public:
    LogFolder() {
        m_old = fs::current_path();
        m_dir = fs::temp_directory_path() / ("kx_sdk_log_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "D:" / "log");
        fs::current_path(m_dir);
    }
    ~LogFolder() {
        fs::current_path(m_old);
        fs::remove_all(m_dir);
    }
    std::string text() const {
        std::string all;
        for (const auto& entry : fs::directory_iterator(m_dir / "D:" / "log")) {
            std::ifstream in(entry.path(), std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return all;
    }

private:
    fs::path m_old;
    fs::path m_dir;
};

class NetSdkApiTest : public ::testing::Test {
protected:
    void TearDown() override { KX_NET_Cleanup(); }
};

TEST_F(NetSdkApiTest, EveryOperationFailsBeforeInit) {
    KX_NET_Cleanup();  // nothing to do
    EXPECT_FALSE(CNetSdkInstance::IsInitialised());
    EXPECT_EQ(KX_NET_Login("127.0.0.1", 554, "", ""), -1);
    EXPECT_EQ(KX_NET_Logout(1000), 0);
    EXPECT_EQ(KX_NET_RealPlay(1000, 0, 0, 0, "/x", 0), -1);
    EXPECT_EQ(KX_NET_StopRealPlay(1000000), 0);
    EXPECT_EQ(KX_NET_SetRealPlayEndCallBack(1000000, nullptr, nullptr), 0);
    EXPECT_EQ(KX_NET_SetRealPlayAutoReconnect(1000000, nullptr, nullptr, 10), 0);
    EXPECT_EQ(KX_NET_SetRealDataCallBack(1000000, nullptr, nullptr), 0);
    EXPECT_EQ(KX_NET_SaveRealData(1000000, "x.qf"), 0);
    EXPECT_EQ(KX_NET_StopSaveRealData(1000000), 0);
    EXPECT_EQ(KX_NET_OpenSound(1000000), 0);
    EXPECT_EQ(KX_NET_CloseSound(1000000), 0);
    EXPECT_EQ(KX_NET_GetVideoLength(1000000), 0);
    EXPECT_EQ(KX_NET_SeekAndPlay(1000000, 0), 0);
    EXPECT_EQ(KX_NET_GetCurrentTime(1000000), 0);
}

TEST_F(NetSdkApiTest, SecondInitKeepsTheFirstSettings) {
    EXPECT_EQ(KX_NET_Init(0, 0, 64), 1);
    EXPECT_EQ(KX_NET_Init(0, 0, 1), 1);
    EXPECT_EQ(Brelso::Public::CLog::GetInstance()->LevelMask(), 64);
    EXPECT_STREQ(Brelso::Public::CLog::GetInstance()->PathPrefix(), "D:/log/NetSdk");
}

TEST_F(NetSdkApiTest, LoginChecksHostLength) {
    ASSERT_EQ(KX_NET_Init(0, 0, 0), 1);
    EXPECT_GE(KX_NET_Login("123.123.123.123", 554, "", ""), 1000);  // 15 characters
    EXPECT_EQ(KX_NET_Login("123.123.123.1234", 554, "", ""), -1);
    EXPECT_EQ(KX_NET_Login(nullptr, 554, "", ""), -1);
    EXPECT_GE(KX_NET_Login("", 554, "", ""), 1000);
}

TEST_F(NetSdkApiTest, LoginChecksUserNameAndPasswordLength) {
    ASSERT_EQ(KX_NET_Init(0, 0, 0), 1);
    const std::string s49(49, 'a');
    const std::string s50(50, 'a');
    EXPECT_GE(KX_NET_Login("1.2.3.4", 554, s49.c_str(), s49.c_str()), 1000);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 554, s50.c_str(), ""), -1);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 554, "", s50.c_str()), -1);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 554, nullptr, ""), -1);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 554, "", nullptr), -1);
}

TEST_F(NetSdkApiTest, LoginChecksPort) {
    ASSERT_EQ(KX_NET_Init(0, 0, 0), 1);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 0, "", ""), -1);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 65535, "", ""), -1);
    EXPECT_GE(KX_NET_Login("1.2.3.4", 1, "", ""), 1000);
    EXPECT_GE(KX_NET_Login("1.2.3.4", 65534, "", ""), 1000);
}

TEST_F(NetSdkApiTest, LoginHandlesCountFrom1000AndRestartAfterCleanup) {
    ASSERT_EQ(KX_NET_Init(0, 0, 0), 1);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 554, "", ""), 1000);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 554, "", ""), 1001);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 0, "", ""), -1);  // a failure issues no handle
    EXPECT_EQ(KX_NET_Logout(1001), 1);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 554, "", ""), 1002);  // counters only grow
    KX_NET_Cleanup();
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 554, "", ""), -1);
    ASSERT_EQ(KX_NET_Init(0, 0, 0), 1);
    EXPECT_EQ(KX_NET_Login("1.2.3.4", 554, "", ""), 1000);
}

TEST_F(NetSdkApiTest, LogoutTwice) {
    ASSERT_EQ(KX_NET_Init(0, 0, 0), 1);
    const int32_t login = KX_NET_Login("1.2.3.4", 554, "u", "p");
    EXPECT_EQ(KX_NET_Logout(login), 1);
    EXPECT_EQ(KX_NET_Logout(login), 0);
    EXPECT_EQ(KX_NET_Logout(999), 0);
}

TEST_F(NetSdkApiTest, AutoReconnectLooksAtNothing) {
    EXPECT_EQ(KX_NET_SetRealPlayAutoReconnect(1000000, nullptr, nullptr, 10), 0);
    ASSERT_EQ(KX_NET_Init(0, 0, 0), 1);
    EXPECT_EQ(KX_NET_SetRealPlayAutoReconnect(1000000, nullptr, nullptr, 10), 1);
    EXPECT_EQ(KX_NET_SetRealPlayAutoReconnect(-5, nullptr, nullptr, 0), 1);
}

TEST_F(NetSdkApiTest, UnknownPlayHandleGivesFailureValues) {
    ASSERT_EQ(KX_NET_Init(0, 0, 0), 1);
    EXPECT_EQ(KX_NET_GetVideoLength(1000000), -3);
    EXPECT_EQ(KX_NET_GetCurrentTime(1000000), 0);
    EXPECT_EQ(KX_NET_StopRealPlay(1000000), 0);
    EXPECT_EQ(KX_NET_SetRealDataCallBack(1000000, nullptr, nullptr), 0);
    EXPECT_EQ(KX_NET_SetRealPlayEndCallBack(1000000, nullptr, nullptr), 0);
    EXPECT_EQ(KX_NET_SaveRealData(1000000, "x.qf"), 0);
    EXPECT_EQ(KX_NET_StopSaveRealData(1000000), 0);
    EXPECT_EQ(KX_NET_OpenSound(1000000), 0);
    EXPECT_EQ(KX_NET_CloseSound(1000000), 0);
    EXPECT_EQ(KX_NET_SeekAndPlay(1000000, 0), 0);
}

TEST_F(NetSdkApiTest, RealPlayRefusesBadLoginsWithoutLogging) {
    LogFolder folder;
    ASSERT_EQ(KX_NET_Init(0, 0, 0xFF), 1);
    const int32_t emptyHost = KX_NET_Login("", 554, "", "");
    ASSERT_GE(emptyHost, 1000);
    const int32_t good = KX_NET_Login("127.0.0.1", 554, "", "");
    EXPECT_EQ(KX_NET_RealPlay(0, 0, 0, 0, "/x", 0), -1);
    EXPECT_EQ(KX_NET_RealPlay(-1, 0, 0, 0, "/x", 0), -1);
    EXPECT_EQ(KX_NET_RealPlay(4242, 0, 0, 0, "/x", 0), -1);
    EXPECT_EQ(KX_NET_RealPlay(emptyHost, 0, 0, 0, "/x", 0), -1);
    EXPECT_EQ(KX_NET_RealPlay(good, 0, 0, 0, nullptr, 0), -1);
    const std::string longPath = "/" + std::string(300, 'p');
    EXPECT_EQ(KX_NET_RealPlay(good, 0, 0, 0, longPath.c_str(), 0), -1);

    const std::string log = folder.text();
    EXPECT_NE(log.find("[NetSdk::KX_NET_Init] Init success! \n"), std::string::npos) << log;
    EXPECT_NE(log.find("][detail][NetSdk::KX_NET_Init]"), std::string::npos) << log;
    EXPECT_EQ(log.find("RealPlay"), std::string::npos) << log;
    EXPECT_EQ(log.find("Open rtsp url"), std::string::npos) << log;
}

TEST_F(NetSdkApiTest, PortSumAbove65535FailsAndTheLogHidesThePassword) {
    LogFolder folder;
    ASSERT_EQ(KX_NET_Init(0, 0, 0xFF), 1);
    const int32_t login = KX_NET_Login("127.0.0.1", 65534, "viewer", "s3cr3tPw");
    ASSERT_GE(login, 1000);
    EXPECT_EQ(KX_NET_RealPlay(login, 2, 0, 0, "/x", 0), -1);
    EXPECT_EQ(KX_NET_Logout(login), 1);

    const std::string log = folder.text();
    EXPECT_NE(
        log.find("[CLiveClient::RealPlay] Open rtsp url:rtsp://viewer:***@127.0.0.1:65536/x \n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("[CNetSdkInstance::RealPlay] RealPlay failed! \n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("s3cr3tPw"), std::string::npos) << log;
}

TEST_F(NetSdkApiTest, NoLogFileWithMaskZero) {
    LogFolder folder;
    ASSERT_EQ(KX_NET_Init(0, 0, 0), 1);
    EXPECT_EQ(KX_NET_RealPlay(0, 0, 0, 0, "/x", 0), -1);
    EXPECT_EQ(folder.text(), "");
}

}  // namespace
}  // namespace kx::sdk
