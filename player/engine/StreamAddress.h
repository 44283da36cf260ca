// Splitting of a typed RTSP address into the login data and the path of a real-time play.
#pragma once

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

// Tries the six address forms in this order and returns the first that fills all its parts:
//   1 rtsp://user:password@host:port/path   2 rtsp://user:password@host/path
//   3 rtsp://user@host:port/path            4 rtsp://user@host/path
//   5 rtsp://host:port/path                 6 rtsp://host/path
// Each part is the text up to its separator (":", "@", "/"), the port a decimal number, the
// path the run of non-white-space characters after host and port. Nothing is escaped or
// decoded. Returns nothing when no form matches, when the text is longer than a narrow-text
// buffer holds, or when a port lies outside 0..65535.
std::optional<StreamAddress> SplitStreamAddress(std::string_view address);
