#pragma once

// Numbers of the string table's messages that code below the windows shows
// by name. The table itself (texts, buttons, icons) belongs to the windows.
inline constexpr int kMsgWrongImportPassword = 12;
inline constexpr int kMsgInvalidTwxFile = 42;
inline constexpr int kMsgExportCompleted = 19; // the file written follows on a line of its own
inline constexpr int kMsgImportFileUnreadable = 43;
inline constexpr int kMsgUnsupportedTwxFormat = 44;
inline constexpr int kMsgAccountBlocked = 47;
inline constexpr int kMsgOfflineModeEnabled = 53;
inline constexpr int kMsgUnsupportedStwxFormat = 83;
inline constexpr int kMsgPasswordMissing = 85;
// Why an import file was refused; nothing of it was imported.
inline constexpr int kMsgImportZeroByte = 601;
inline constexpr int kMsgImportUnclosedQuote = 602;
inline constexpr int kMsgImportNotZip = 603;
inline constexpr int kMsgImportDamagedZip = 604;
inline constexpr int kMsgImportUnsafeEntry = 605;
inline constexpr int kMsgImportTooLarge = 606;
inline constexpr int kMsgImportTooManyRecords = 607;
inline constexpr int kMsgImportIconRefused = 609;
inline constexpr int kMsgImportDamagedLine = 610;
inline constexpr int kMsgImportFilesNotPlaced = 611;
inline constexpr int kMsgImportNestedTooDeeply = 612;
inline constexpr int kMsgImportNoDataFile = 613;
inline constexpr int kMsgImportRenamedArchive = 614;
// Why an export was not written: its import would refuse the file.
inline constexpr int kMsgExportTooLarge = 615;
inline constexpr int kMsgExportTooManyItems = 616;
// A folder an import unpacks or stages into has not room for a part of it.
inline constexpr int kMsgImportNoRoom = 617;
// An attached file of an import could not be written before the save.
inline constexpr int kMsgImportFileNotWritten = 618;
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
inline constexpr int kMsgBackupDownloaded = 4;
inline constexpr int kMsgDatabaseRestored = 5;
inline constexpr int kMsgRestoreFailed = 56;
inline constexpr int kMsgBackupCorrupted = 60;
inline constexpr int kMsgBackupDownloadFailed = 61;
inline constexpr int kMsgMakeMasterFailed = 62;
inline constexpr int kMsgMakeMasterBackupFailed = 63;
inline constexpr int kMsgShareDeleteFailed = 2;
inline constexpr int kMsgShareNotReceived = 243;
inline constexpr int kMsgShareReceived = 244;
inline constexpr int kMsgShareSendFailed = 32801;
inline constexpr int kMsgShareSent = 32802;
inline constexpr int kMsgShareListFailed = 32804;
