// What the player remembers: addresses typed before, with passwords never written to the
// settings file.
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>

#include "PlayerSettings.h"

namespace {

QByteArray SettingsText() {
    QFile file(QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brelso"),
                         QStringLiteral("BrelsoPlayer"))
                   .fileName());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct PasswordCase {
    const char* address;
    const char* plain;
    const char* password;
};

class WithoutPasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(WithoutPasswordTest, SplitsAndJoins) {
    const PasswordCase& c = GetParam();
    QString strPassword = QStringLiteral("stale");
    const QString strAddress = QString::fromUtf8(c.address);
    EXPECT_EQ(PlayerSettings::WithoutPassword(strAddress, &strPassword).toStdString(), c.plain);
    EXPECT_EQ(strPassword.toStdString(), c.password);
    if (*c.password != '\0') {
        EXPECT_EQ(PlayerSettings::WithPassword(QString::fromUtf8(c.plain), strPassword),
                  strAddress);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, WithoutPasswordTest,
    ::testing::Values(
        PasswordCase{"rtsp://admin:pw@10.0.0.5:8554/live", "rtsp://admin@10.0.0.5:8554/live", "pw"},
        PasswordCase{"rtsp://admin:a:b@10.0.0.5/live", "rtsp://admin@10.0.0.5/live", "a:b"},
        PasswordCase{"rtsp://admin@10.0.0.5/live", "rtsp://admin@10.0.0.5/live", ""},
        PasswordCase{"rtsp://10.0.0.5:554/live@x", "rtsp://10.0.0.5:554/live@x", ""},
        PasswordCase{"rtsp://10.0.0.5", "rtsp://10.0.0.5", ""}));

TEST(PlayerSettingsTest, HistoryKeepsTheLatestTwentyWithoutPasswords) {
    // No secret store here: passwords are dropped.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    for (int i = 0; i < 25; ++i) {
        PlayerSettings::AddToStreamHistory(
            QStringLiteral("rtsp://user:hidden%1@127.0.0.1/cam%1").arg(i));
    }
    // Typed again: moves to the front, once.
    PlayerSettings::AddToStreamHistory(QStringLiteral("rtsp://user:hidden10@127.0.0.1/cam10"));
    const QStringList history = PlayerSettings::StreamHistory();
    ASSERT_EQ(history.size(), PlayerSettings::kHistorySize);
    EXPECT_EQ(history[0], QStringLiteral("rtsp://user@127.0.0.1/cam10"));
    EXPECT_EQ(history[1], QStringLiteral("rtsp://user@127.0.0.1/cam24"));
    EXPECT_EQ(history.count(QStringLiteral("rtsp://user@127.0.0.1/cam10")), 1);
    EXPECT_FALSE(history.contains(QStringLiteral("rtsp://user@127.0.0.1/cam4")));
    const QByteArray text = SettingsText();
    EXPECT_TRUE(text.contains("cam24"));
    EXPECT_FALSE(text.contains("hidden"));
}

}  // namespace
