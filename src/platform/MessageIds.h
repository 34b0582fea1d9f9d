#pragma once

// Numbers of the string table's messages that code below the windows shows
// by name. The table itself (texts, buttons, icons) belongs to the windows.
inline constexpr int kMsgAccountBlocked = 47;
inline constexpr int kMsgOfflineModeEnabled = 53;
inline constexpr int kMsgNoInternetConnection = 32787;
inline constexpr int kMsgFeatureNeedsInternet = 32792;
inline constexpr int kMsgActivationMailResent = 32793;
inline constexpr int kMsgActivationMailFailed = 32794;
inline constexpr int kMsgHintMailSent = 32795;
inline constexpr int kMsgNoPasswordHint = 32796;
inline constexpr int kMsgHintMailFailed = 32797;
inline constexpr int kMsgTwoFactorCodeSent = 32798;
inline constexpr int kMsgTwoFactorCodeInvalid = 32799;
inline constexpr int kMsgTwoFactorServerError = 32800;
inline constexpr int kMsgServerCommunicationError = 32803;
