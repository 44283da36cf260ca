// What the player remembers between runs, in the standard per-user settings file
// (QSettings; on Linux $XDG_CONFIG_HOME/Brelso/BrelsoPlayer.conf): the stream addresses typed
// before and what played in each window with the current window. No password is written
// there: it goes to the desktop's secret store when there is one (SecretStore), and is
// otherwise dropped, so the address is reopened without it.
//
// Threads: the window thread.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace PlayerSettings {

// The address without its password, and the password ("rtsp://user:password@host/path"
// gives "rtsp://user@host/path" and "password"). Addresses without one come back unchanged.
QString WithoutPassword(const QString& strAddress, QString* pPassword = nullptr);
// The password put back into an address of the form "rtsp://user@...".
QString WithPassword(const QString& strAddress, const QString& strPassword);

inline constexpr int kHistorySize = 20;

// The addresses typed before, the most recent first, each with its password when the secret
// store has it.
QStringList StreamHistory();
// Puts an address at the front of the history (once; at most kHistorySize are kept).
void AddToStreamHistory(const QString& strAddress);

enum class SourceType { None, Stream, File };
struct WindowSource {
    SourceType type = SourceType::None;
    QString strSource;  // the address (with its password when known) or the file path
    int bTcp = 0;
};
struct Session {
    std::array<WindowSource, 4> windows;
    int nCurrent = 0;
};

// What played in the windows when the player last closed.
Session LoadSession();
void SaveSession(const Session& session);

}  // namespace PlayerSettings
