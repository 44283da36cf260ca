// Stream addresses as users type them: "rtsp://[user[:password]@]host[:port]/path". One set of
// rules for every program of the system (the player, the command-line receiver, the stream
// library's own handling of the addresses it builds). Plain C++, no toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct StreamAddress {
    std::string strUser;      // empty when the address has none
    std::string strPassword;  // empty when the address has none
    std::string strHost;
    int32_t nPort = 0;    // 554 when the address gives none
    std::string strPath;  // up to the first white space, with its leading "/"
    int nPattern = 0;     // 1..6: which address form matched
};

inline constexpr int32_t kDefaultRtspPort = 554;
// Longest address, and longest part of one, that is read: a 256-byte text buffer holds it.
inline constexpr std::size_t kStreamAddressMaxLength = 255;

// Where the user information of "scheme://[userinfo@]host..." lies: it starts right after
// "://" and ends at the LAST "@" before the first "/" that follows, so a password may hold
// "@" (and ":"), while an "@" in the path never counts. `at` is the index of that "@".
struct UserInfoSpan {
    std::size_t begin = 0;
    std::size_t at = 0;
};
// Nothing when the text has no "://" or its authority holds no "@".
std::optional<UserInfoSpan> FindUserInfo(std::string_view url);

// Tries the six address forms in this order and returns the first that fills all its parts:
//   1 rtsp://user:password@host:port/path   2 rtsp://user:password@host/path
//   3 rtsp://user@host:port/path            4 rtsp://user@host/path
//   5 rtsp://host:port/path                 6 rtsp://host/path
// The user information is what FindUserInfo finds; in it the user name ends at the first
// ":", the rest is the password. The forms with a user need that "@", the others need its
// absence. Host ends at its separator (":" or "/"), the port is a decimal number, the path
// the run of non-white-space characters after host and port. Nothing is escaped or decoded.
// Returns nothing when no form matches, when the text is longer than kStreamAddressMaxLength
// or holds a NUL, or when a port lies outside 0..65535.
std::optional<StreamAddress> SplitStreamAddress(std::string_view address);
