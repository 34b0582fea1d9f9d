#pragma once

// Numbers of the string table's messages that code below the windows shows
// by name. The table itself (texts, buttons, icons) belongs to the windows.
inline constexpr int kMsgAccountBlocked = 47;
inline constexpr int kMsgOfflineModeEnabled = 53;
inline constexpr int kMsgNoInternetConnection = 32787;
inline constexpr int kMsgFeatureNeedsInternet = 32792;
inline constexpr int kMsgServerCommunicationError = 32803;
