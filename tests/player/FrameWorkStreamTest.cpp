// Playing RTSP streams through the play controller: real servers on 127.0.0.1, the stream
// library delivering to the decode library, pictures counted in the play windows.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <memory>

#include "EngineMedia.h"
#include "FrameWorkFixture.h"
#include "KXPlaySdk.h"
#include "KXRtspSdk.h"
#include "MediaFileNames.h"
#include "PackagedFrameReader.h"
#include "TestMedia.h"
#include "TestRtspServer.h"

namespace {

using Brelso::Testing::TestRtspServer;

constexpr const char* kRecording = "/recording";
constexpr const char* kMpeg4 = "/mpeg4";
constexpr int kRecordingSeconds = 8;

QString Address(const TestRtspServer& server, const char* path, bool bCredentials = false) {
    return QString::fromStdString(server.url(path, bCredentials));
}

// Whole packaged frames from the start to the last byte of a recording file.
bool IsCompleteRecording(const QString& path, size_t* pFrames) {
    const std::vector<uint8_t> data =
        Brelso::Testing::readFile(QFile::encodeName(path).toStdString());
    std::vector<Brelso::Testing::PackagedFrame> frames;
    std::string error;
    const bool bWhole = Brelso::Testing::parsePackagedFrames(data, frames, &error);
    *pFrames = frames.size();
    return bWhole && !data.empty();
}

class FrameWorkStreamTest : public FrameWorkTest {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<Brelso::Testing::TempDir>();
        const std::string mp4 = s_folder->file("recording.mp4");
        const std::string mpeg4 = s_folder->file("mpeg4.mp4");
        s_bMediaReady = Brelso::Testing::generateMp4Recording(mp4, kRecordingSeconds) &&
                        Brelso::Testing::generateMpeg4Video(mpeg4, 15 * 30);
        s_server = std::make_unique<TestRtspServer>();
        s_server->addLiveMounts();
        if (s_bMediaReady) {
            s_server->addRecordedMount(kRecording, mp4);
            s_server->addMpeg4FileMount(kMpeg4, mpeg4);
        }
        s_bServerReady = s_server->start();
    }
    static void TearDownTestSuite() {
        s_server.reset();
        s_folder.reset();
    }

    void SetUp() override {
        FrameWorkTest::SetUp();
        ASSERT_TRUE(s_bMediaReady) << "test media could not be made";
        ASSERT_TRUE(s_bServerReady) << s_server->lastError();
    }

    // Opens a mount of the test server in window `i` and waits for its first picture.
    void OpenAndShow(int i, const char* path, int bTcp = 0) {
        m_frameWork.m_nCurIndex = i;
        ASSERT_EQ(m_frameWork.OpenStream(Address(*s_server, path), bTcp), 1) << path;
        ASSERT_TRUE(m_windows[i].WaitForMoreThan(0)) << "no picture in window " << i;
    }

    static QStringList DesktopFiles() {
        return QDir(Desktop()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    static inline std::unique_ptr<Brelso::Testing::TempDir> s_folder;
    static inline std::unique_ptr<TestRtspServer> s_server;
    static inline bool s_bMediaReady = false;
    static inline bool s_bServerReady = false;
};

TEST_F(FrameWorkStreamTest, StreamInWindowTwoDrawsThereOnly) {
    OpenAndShow(2, TestRtspServer::kH264Pcmu);
    const PlayWndInfo& info = Info(2);
    EXPECT_EQ(info.nPlayType, kPlayStream);
    EXPECT_GE(info.nPort, 0);
    EXPECT_GE(info.lLoginHandle, 1000);
    EXPECT_GE(info.lRealHandle, 1000000);
    EXPECT_EQ(info.bSound, 0) << "sound stays off until the user turns it on";
    EXPECT_EQ(info.nFileType, -1);
    // More pictures keep arriving, all of them in window 2.
    EXPECT_TRUE(m_windows[2].WaitForMoreThan(25));
    EXPECT_EQ(m_windows[2].LastWidth(), 160);
    EXPECT_EQ(m_windows[2].LastHeight(), 120);
    EXPECT_EQ(m_windows[0].Presented(), 0);
    EXPECT_EQ(m_windows[1].Presented(), 0);
    EXPECT_EQ(m_windows[3].Presented(), 0);
    // A live stream has no length; file operations do not apply.
    EXPECT_EQ(m_frameWork.GetStreamLength(), 0);
    EXPECT_EQ(m_frameWork.GetFileLength(), 0);
    EXPECT_EQ(m_frameWork.GetFilePlayTime(), 0);
    EXPECT_EQ(m_frameWork.SetFilePlayTime(1), 0);
    EXPECT_EQ(m_frameWork.Pause(), 1);
    EXPECT_EQ(info.bPause, 0);
}

TEST_F(FrameWorkStreamTest, StreamOverTcp) {
    OpenAndShow(1, TestRtspServer::kH264, 1);
    EXPECT_EQ(m_windows[0].Presented(), 0);
}

TEST_F(FrameWorkStreamTest, Mpeg4Stream) {
    OpenAndShow(3, kMpeg4);
    EXPECT_EQ(m_windows[2].Presented(), 0);
}

TEST_F(FrameWorkStreamTest, TwoWindowsShowTwoStreams) {
    OpenAndShow(0, TestRtspServer::kH264);
    OpenAndShow(3, TestRtspServer::kH264Aac);
    EXPECT_NE(Info(0).lRealHandle, Info(3).lRealHandle);
    EXPECT_NE(Info(0).nPort, Info(3).nPort);
    const int64_t nFirst = m_windows[0].Presented();
    const int64_t nSecond = m_windows[3].Presented();
    EXPECT_TRUE(m_windows[0].WaitForMoreThan(nFirst));
    EXPECT_TRUE(m_windows[3].WaitForMoreThan(nSecond));
    EXPECT_EQ(m_windows[1].Presented(), 0);
    EXPECT_EQ(m_windows[2].Presented(), 0);
}

TEST_F(FrameWorkStreamTest, UnknownMountFailsTheOpen) {
    m_frameWork.m_nCurIndex = 1;
    EXPECT_EQ(m_frameWork.OpenStream(Address(*s_server, "/no-such-mount"), 0), 0);
    ExpectIdle(1);
}

TEST_F(FrameWorkStreamTest, OpeningOverAPlayingWindowStopsTheOldPlay) {
    OpenAndShow(0, TestRtspServer::kH264);
    const int32_t lOldReal = Info(0).lRealHandle;
    const int32_t lOldLogin = Info(0).lLoginHandle;
    ASSERT_EQ(m_frameWork.OpenStream(Address(*s_server, TestRtspServer::kH264), 0), 1);
    EXPECT_NE(Info(0).lRealHandle, lOldReal);
    EXPECT_EQ(KX_NET_StopRealPlay(lOldReal), 0) << "the old play is still running";
    EXPECT_EQ(KX_NET_Logout(lOldLogin), 0) << "the old login is still stored";
}

TEST_F(FrameWorkStreamTest, SoundAndRotationOnAStream) {
    OpenAndShow(0, TestRtspServer::kH264Pcmu);
    EXPECT_EQ(m_frameWork.Sound(), 1);
    EXPECT_EQ(Info(0).bSound, 1);
    EXPECT_EQ(Info(0).nVolume, 100);
    EXPECT_EQ(m_frameWork.SetVolume(30), 1);
    EXPECT_EQ(Info(0).nVolume, 30);
    EXPECT_EQ(m_frameWork.SetVolume(0), 1);
    EXPECT_EQ(Info(0).bSound, 0);
    EXPECT_EQ(m_frameWork.SetRotate(3), 1);
    EXPECT_EQ(m_frameWork.GetRotate(), 3);
    const int64_t nShown = m_windows[0].Presented();
    EXPECT_TRUE(m_windows[0].WaitForMoreThan(nShown));
}

TEST_F(FrameWorkStreamTest, SnapshotOfAStream) {
    OpenAndShow(0, TestRtspServer::kH264);
    QString strPath;
    ASSERT_EQ(m_frameWork.Snapshot(strPath), 1);
    EXPECT_EQ(QFileInfo(strPath).absolutePath(), Desktop());
    EXPECT_TRUE(EngineMedia::IsJpeg(strPath));
    EXPECT_TRUE(QFile::remove(strPath));
}

TEST_F(FrameWorkStreamTest, SnapshotWithoutAPictureWritesNothingAndSaysSo) {
    m_frameWork.m_nCurIndex = 1;
    ASSERT_EQ(m_frameWork.OpenStream(Address(*s_server, TestRtspServer::kPcma), 0), 1);
    const QStringList before = DesktopFiles();
    QString strPath = QStringLiteral("stale");
    EXPECT_EQ(m_frameWork.Snapshot(strPath), 0);
    EXPECT_TRUE(strPath.isEmpty());
    EXPECT_EQ(DesktopFiles(), before);
}

TEST_F(FrameWorkStreamTest, RecordingIsPlayedBackByTheDecodeLibrary) {
    OpenAndShow(0, TestRtspServer::kH264Pcmu);
    const QDateTime before = QDateTime::currentDateTime();
    QString strPath;
    ASSERT_EQ(m_frameWork.Record(strPath), 1);
    EXPECT_EQ(Info(0).bRecord, 1);
    const QFileInfo file(strPath);
    EXPECT_EQ(file.absolutePath(), Desktop());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}(-\\d\\d){5}\\.qf$"))
                    .match(file.fileName())
                    .hasMatch())
        << strPath.toStdString();
    const QDateTime stamp =
        QDateTime::fromString(file.completeBaseName(), QStringLiteral("yyyy-MM-dd-HH-mm-ss"));
    EXPECT_GT(stamp.addSecs(1), before);
    // Three key frames: about three seconds of pictures.
    ASSERT_TRUE(WaitUntil([&] { return EngineMedia::ReadQf(strPath).nKeyFrames >= 3; }));
    QString strStopped = QStringLiteral("stale");
    ASSERT_EQ(m_frameWork.Record(strStopped), 1);
    EXPECT_TRUE(strStopped.isEmpty()) << "stopping shows no path";
    EXPECT_EQ(Info(0).bRecord, 0);
    size_t nFrames = 0;
    EXPECT_TRUE(IsCompleteRecording(strPath, &nFrames));
    const EngineMedia::QfContents contents = EngineMedia::ReadQf(strPath);
    EXPECT_GE(contents.nKeyFrames, 3);
    EXPECT_GT(contents.nFrames, contents.nVideoFrames) << "the sound was recorded as well";

    // The decode library plays the recording back to its end.
    m_frameWork.m_nCurIndex = 1;
    ASSERT_EQ(m_frameWork.OpenFile(strPath), 1);
    EXPECT_EQ(Info(1).nFileType, kFileRecording);
    EXPECT_TRUE(m_windows[1].WaitForMoreThan(0));
    EXPECT_GE(m_frameWork.GetFileLength(), 1);
    EXPECT_TRUE(WaitUntil([&] { return Info(1).bPlayEnd != 0; }));
    EXPECT_EQ(Info(0).bPlayEnd, 0);
    EXPECT_EQ(m_frameWork.ClosePlay(1), 1);
    EXPECT_TRUE(QFile::remove(strPath));
}

// An H.265 camera plays, snapshots and records exactly as an H.264 one.
TEST_F(FrameWorkStreamTest, H265StreamPlaysSnapshotsAndRecords) {
    OpenAndShow(2, TestRtspServer::kH265Pcmu);
    EXPECT_TRUE(m_windows[2].WaitForMoreThan(10));
    EXPECT_EQ(m_windows[2].LastWidth(), 160);
    EXPECT_EQ(m_windows[2].LastHeight(), 120);
    QString strShot;
    ASSERT_EQ(m_frameWork.Snapshot(strShot), 1);
    EXPECT_TRUE(EngineMedia::IsJpeg(strShot));
    EXPECT_TRUE(QFile::remove(strShot));

    QString strPath;
    ASSERT_EQ(m_frameWork.Record(strPath), 1);
    ASSERT_TRUE(WaitUntil([&] { return EngineMedia::ReadQf(strPath).nKeyFrames >= 2; }));
    QString strStopped;
    ASSERT_EQ(m_frameWork.Record(strStopped), 1);
    size_t nFrames = 0;
    EXPECT_TRUE(IsCompleteRecording(strPath, &nFrames));
    m_frameWork.m_nCurIndex = 1;
    ASSERT_EQ(m_frameWork.OpenFile(strPath), 1);
    EXPECT_TRUE(m_windows[1].WaitForMoreThan(0));
    EXPECT_TRUE(WaitUntil([&] { return Info(1).bPlayEnd != 0; }));
    EXPECT_GE(m_windows[1].Presented(), 15);  // from its first second on
    EXPECT_EQ(m_frameWork.ClosePlay(1), 1);
    EXPECT_TRUE(QFile::remove(strPath));
}

TEST_F(FrameWorkStreamTest, ClosingWhileRecordingCompletesTheFile) {
    OpenAndShow(0, TestRtspServer::kH264);
    QString strPath;
    ASSERT_EQ(m_frameWork.Record(strPath), 1);
    ASSERT_TRUE(WaitUntil([&] { return EngineMedia::ReadQf(strPath).nKeyFrames >= 2; }));
    const int32_t lReal = Info(0).lRealHandle;
    EXPECT_EQ(m_frameWork.ClosePlay(0), 1);
    ExpectIdle(0);
    EXPECT_EQ(KX_NET_StopRealPlay(lReal), 0);
    size_t nFrames = 0;
    EXPECT_TRUE(IsCompleteRecording(strPath, &nFrames));
    EXPECT_GT(nFrames, 0u);
    const qint64 nSize = QFileInfo(strPath).size();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(QFileInfo(strPath).size(), nSize) << "nothing is written after the close";
    EXPECT_TRUE(QFile::remove(strPath));
}

TEST_F(FrameWorkStreamTest, RecordingsInTheSameSecondGetTheirOwnFiles) {
    OpenAndShow(0, TestRtspServer::kH264);
    OpenAndShow(1, TestRtspServer::kH264);
    // The recording of window 0 takes the name of this second; window 1's must not reuse it.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList occupied;
    for (int s = 0; s < 5; ++s) {
        occupied << Desktop() + QLatin1Char('/') + MediaFileNames::TimeStampName(now.addSecs(s)) +
                        QStringLiteral(".qf");
        QFile file(occupied.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier");
    }
    QString strFirst;
    QString strSecond;
    m_frameWork.m_nCurIndex = 0;
    ASSERT_EQ(m_frameWork.Record(strFirst), 1);
    m_frameWork.m_nCurIndex = 1;
    ASSERT_EQ(m_frameWork.Record(strSecond), 1);
    EXPECT_NE(strFirst, strSecond);
    EXPECT_TRUE(strFirst.endsWith(QStringLiteral("-1.qf"))) << strFirst.toStdString();
    EXPECT_TRUE(strSecond.endsWith(QStringLiteral("-1.qf")) ||
                strSecond.endsWith(QStringLiteral("-2.qf")))
        << strSecond.toStdString();
    for (const QString& name : occupied) {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), QByteArray("earlier"));
        file.close();
        QFile::remove(name);
    }
    EXPECT_EQ(m_frameWork.ClosePlay(0), 1);
    EXPECT_EQ(m_frameWork.ClosePlay(1), 1);
    QFile::remove(strFirst);
    QFile::remove(strSecond);
}

TEST_F(FrameWorkStreamTest, RecordingThatCannotStartIsNotShownAsRunning) {
    OpenAndShow(0, TestRtspServer::kH264);
    m_frameWork.m_strRecordPath = QDir::tempPath() + QStringLiteral("/no-such-folder-for-engine");
    QString strPath = QStringLiteral("stale");
    EXPECT_EQ(m_frameWork.Record(strPath), 0);
    EXPECT_TRUE(strPath.isEmpty());
    EXPECT_EQ(Info(0).bRecord, 0);
}

TEST_F(FrameWorkStreamTest, RecordedStreamHasALengthAndSeeks) {
    OpenAndShow(0, kRecording);
    const int nLength = m_frameWork.GetStreamLength();
    EXPECT_GE(nLength, kRecordingSeconds - 1);
    EXPECT_LE(nLength, kRecordingSeconds);
    EXPECT_EQ(m_frameWork.SetStreamPlayTime(nLength + 1), 0);
    EXPECT_EQ(m_frameWork.SetStreamPlayTime(-1), 0);
    ASSERT_EQ(m_frameWork.SetStreamPlayTime(6), 1);
    EXPECT_TRUE(WaitUntil([&] { return m_frameWork.GetStreamPlayTime() >= 6; }));
    EXPECT_EQ(m_frameWork.Pause(), 1);
    EXPECT_EQ(Info(0).bPause, 0);
    ASSERT_TRUE(WaitUntil([&] { return Info(0).bPlayEnd != 0; }));
    // The whole recording has 15 pictures a second; from second 6 on about 30 remain.
    EXPECT_LT(m_windows[0].Presented(), 15 * kRecordingSeconds * 3 / 4);
}

TEST_F(FrameWorkStreamTest, EndOfARecordedStreamMarksExactlyItsWindow) {
    OpenAndShow(1, TestRtspServer::kH264);
    OpenAndShow(2, kRecording);
    const int32_t lReal = Info(2).lRealHandle;
    const int32_t lLogin = Info(2).lLoginHandle;
    ASSERT_TRUE(WaitUntil([&] { return Info(2).bPlayEnd != 0; }));
    EXPECT_EQ(Info(0).bPlayEnd, 0);
    EXPECT_EQ(Info(1).bPlayEnd, 0);
    EXPECT_EQ(Info(3).bPlayEnd, 0);
    EXPECT_EQ(Info(2).nPlayType, kPlayStream) << "the end alone closes nothing";
    EXPECT_EQ(m_frameWork.ClosePlay(2), 1);
    ExpectIdle(2);
    EXPECT_EQ(KX_NET_Logout(lLogin), 0) << "the ended play's login is still stored";
    EXPECT_EQ(KX_NET_GetVideoLength(lReal), -3) << "the ended play is still stored";
    const int64_t nShown = m_windows[1].Presented();
    EXPECT_TRUE(m_windows[1].WaitForMoreThan(nShown)) << "the live window plays on";
}

TEST_F(FrameWorkStreamTest, ClosingAllFourWindowsReleasesEveryHandle) {
    OpenAndShow(0, TestRtspServer::kH264);
    OpenAndShow(1, TestRtspServer::kH264Pcmu, 1);
    OpenAndShow(2, kRecording);
    OpenAndShow(3, TestRtspServer::kH264Aac);
    QString strPath;
    m_frameWork.m_nCurIndex = 1;
    ASSERT_EQ(m_frameWork.Record(strPath), 1);
    ASSERT_TRUE(WaitUntil([&] { return EngineMedia::ReadQf(strPath).nKeyFrames >= 1; }));
    int32_t lReal[4], lLogin[4], nPort[4];
    for (int i = 0; i < 4; ++i) {
        lReal[i] = Info(i).lRealHandle;
        lLogin[i] = Info(i).lLoginHandle;
        nPort[i] = Info(i).nPort;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m_frameWork.ClosePlay(i), 1);
        ExpectIdle(i);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(KX_NET_StopRealPlay(lReal[i]), 0) << i;
        EXPECT_EQ(KX_NET_Logout(lLogin[i]), 0) << i;
        EXPECT_EQ(KX_NET_GetVideoLength(lReal[i]), -3) << i;
        EXPECT_LT(KX_PLAY_Pause(nPort[i], 1), 0) << "decode port " << nPort[i] << " still open";
    }
    size_t nFrames = 0;
    EXPECT_TRUE(IsCompleteRecording(strPath, &nFrames));
    QFile::remove(strPath);
}

// A real server with one live H.264 mount "/live" that asks for these credentials.
std::unique_ptr<TestRtspServer> StartLiveWithCredentials(const char* szUser,
                                                         const char* szPassword) {
    Brelso::Tools::RtspServerConfig config;
    config.userName = szUser;
    config.password = szPassword;
    auto server = std::make_unique<TestRtspServer>(config);
    server->addMount({"/live", Brelso::Tools::mediaLaunch({Brelso::Tools::h264Branch(0)})});
    if (!server->start()) {
        ADD_FAILURE() << server->lastError();
        return nullptr;
    }
    return server;
}

TEST_F(FrameWorkStreamTest, AddressFormsWithCredentials) {
    const auto server = StartLiveWithCredentials("viewer", "se:cret");
    ASSERT_TRUE(server);
    const QString strPort = QString::number(server->port());

    // User and password with a colon in it, host, port and path.
    m_frameWork.m_nCurIndex = 0;
    ASSERT_EQ(m_frameWork.OpenStream(
                  QStringLiteral("rtsp://viewer:se:cret@127.0.0.1:%1/live").arg(strPort), 0),
              1);
    EXPECT_TRUE(m_windows[0].WaitForMoreThan(0));
    // Without credentials the server refuses the play.
    m_frameWork.m_nCurIndex = 1;
    EXPECT_EQ(m_frameWork.OpenStream(QStringLiteral("rtsp://127.0.0.1:%1/live").arg(strPort), 0),
              0);
    ExpectIdle(1);
    // A wrong password.
    EXPECT_EQ(m_frameWork.OpenStream(
                  QStringLiteral("rtsp://viewer:secret@127.0.0.1:%1/live").arg(strPort), 0),
              0);
    ExpectIdle(1);
    EXPECT_EQ(m_frameWork.ClosePlay(0), 1);
}

TEST_F(FrameWorkStreamTest, ColonInTheUserNameSplitsTheLoginWrongly) {
    const auto server = StartLiveWithCredentials("vie:wer", "pw");
    ASSERT_TRUE(server);
    m_frameWork.m_nCurIndex = 2;
    // Read as user "vie" with password "wer:pw": the server refuses.
    EXPECT_EQ(m_frameWork.OpenStream(
                  QStringLiteral("rtsp://vie:wer:pw@127.0.0.1:%1/live").arg(server->port()), 0),
              0);
    ExpectIdle(2);
    EXPECT_EQ(m_windows[2].Presented(), 0);
}

TEST_F(FrameWorkStreamTest, UserWithoutPasswordAndPort) {
    // A server that asks for no credentials ignores the user name it is given.
    m_frameWork.m_nCurIndex = 3;
    ASSERT_EQ(m_frameWork.OpenStream(QStringLiteral("rtsp://viewer@127.0.0.1:%1%2")
                                         .arg(s_server->port())
                                         .arg(QLatin1String(TestRtspServer::kH264)),
                                     1),
              1);
    EXPECT_TRUE(m_windows[3].WaitForMoreThan(0));
}

}  // namespace
