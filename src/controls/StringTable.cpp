/*
 * Holds the message texts in one constant table and turns a message number into a row, a finished
 * text or a shown message. FindMessage is the lookup behind the other two: MessageText fills the
 * row's places from the caller's arguments, while ShowTableMessage takes only the buttons from the
 * row and leaves the display to the UI services. The lookup is a binary search, so rows must stay
 * in ascending order of id; a row keyed by a kMsg constant sorts by the constant's value, not by
 * its name or topic.
 */
#include "controls/StringTable.h"

#include <algorithm>

#include "platform/ProgramSettings.h"

namespace {

using enum UIButtons;
using enum UIIcon;

// Texts as the program has always shown them, misspellings included: people
// and support documents quote them.
constexpr MessageEntry kMessages[] = {
    {kMsgShareDeleteFailed, L"Failed to delete records shared securely.", Ok, None},
    {3, L"Are you sure you want to delete the attachment?", YesNo, Question},
    {kMsgBackupDownloaded, L"Backup TWX file downloaded successfully.", Ok, Information},
    {kMsgDatabaseRestored, L"Database was successfully restored.", Ok, Information},
    {8, L"You need to be connected to internet to continue setup. Please connect to internet and try again.", Ok, None},
    {9, L"Please enter a valid email id.", Ok, Error},
    {10, L"Password and Confirm Password fields do not match.", Ok, None},
    {11, L"Invalid password. A TWX password should contain at least 2 unique characters.", Ok, None},
    {kMsgWrongImportPassword, L"The password you entered is incorrect. Please try again.", Ok, None},
    {13, L"Are you sure you would like to delete this record?", YesNo, Question},
    {15, L"Are you sure you would like to delete the selected records?", YesNo, Question},
    {16, L"To enable this feature, you need to switch your sync method to cloud sync. Switch to cloud sync?", YesNo,
     Question},
    {17,
     L"Are you sure you want to log out? This operation will completely delete all Tarnwick Vault data on this "
     L"system. Your records will remain on the cloud server.",
     YesNo, Question},
    {18, L"Failed to export your records.", Ok, Warning},
    {kMsgExportCompleted, L"Export completed successfully.", Ok, Information},
    {22, L"Pattern length should be at least 3 dots.", Ok, None},
    {23, L"Patterns do not match. Please draw the pattern again", Ok, None},
    {24, L"The attachment size exceeds 1MB limit.", Ok, None},
    {25, L"Only 5 attempts left...!!!", Ok, None},
    {26, L"Would you like to save your changes?", YesNoCancel, Question},
    {27, L"Failed to save the record. Please try again.", Ok, None},
    {28, L"Description field cannot be empty.", Ok, None},
    {29, L"Please select your account Type", Ok, Error},
    {30, L"Password should be at least 8 characters long.", Ok, Error},
    {31, L"Hint cannot be same as the password.", Ok, Error},
    {32, L"The SQLite library libsqlite3.so.0 is missing. Please run Tarnwick installer again.", Ok, None},
    {33, L"Internal 'icons' folder missing. Please run Tarnwick installer again.", Ok, None},
    {34, L"Failed to load all internal icons from the 'icons' folder. Please run Tarnwick installer again.", Ok, None},
    {37, L"The new password you entered is incorrect. Please try again.", Ok, None},
    {38, L"Failed to update the database with new password. Please try again.", Ok, None},
    {kMsgInvalidTwxFile, L"Invalid TWX file.", Ok, Warning},
    {kMsgImportFileUnreadable, L"There was an error reading the import file.", Ok, Warning},
    {kMsgUnsupportedTwxFormat, L"Invalid or unsupported TWX format.", Ok, Warning},
    {45, L"Failed to install required font.", Ok, None},
    {46, L"Failed to load fonts.", Ok, None},
    {kMsgAccountBlocked,
     L"An incorrect password has been entered 10 times. As a security precaution, your account is blocked.\n"
     L"To verify your identity and unblock your account, send an email to ",
     Ok, Error},
    {48, L"No duplicate records found.", Ok, None},
    {50, L"Backup successful", Ok, Information},
    {kMsgOfflineModeEnabled, L"Offline Mode Enabled", Ok, None},
    {54, L"Connect to Tarnwick server to receive your hint?", YesNo, Question},
    {55, L"You will be connected to the Tarnwick server for this.", OkCancel, None},
    {kMsgRestoreFailed, L"Failed to restore database. Please try again.", Ok, Error},
    {57, L"Tarnwick database was not found at %s. Do you want to proceed with creating a new database?", YesNo,
     Question},
    {58, L"Are you sure you want to delete this category?", YesNo, Question},
    {59, L"Are you sure you want to delete this type?", YesNo, Question},
    {kMsgBackupCorrupted, L"The downloaded backup is corrupted. Please try to download again or contact support.", Ok,
     Error},
    {kMsgBackupDownloadFailed, L"Failed to download backup from server. Please try again or contact support.", Ok,
     Error},
    {kMsgMakeMasterFailed, L"Failed to make this as master backup. Please try again or contact support.", Ok, Error},
    {kMsgMakeMasterBackupFailed, L"Failed to make your current database as master backup.", Ok, Error},
    {64, L"You must be connected to the Internet to view your cloud backups - please check your network connection", Ok,
     None},
    {67, L"Atleast one option has to be selected.", Ok, Warning},
    {71, L"Restored default types and categories successfully.", Ok, Information},
    {72, L"Custom icon re-sync successful.", Ok, Information},
    {73, L"Please enter a number greater than or equal to 7.", Ok, Warning},
    {74,
     L"We recommend taking a backup before upgrading Tarnwick.\nDo you want to export your records to a TWX file "
     L"before starting the upgrade?",
     YesNoCancel, Information},
    {75, L"The Password field cannot be empty.", Ok, None},
    {76, L"Password changed successfully.", Ok, Information},
    {77, L"Record deleted successfully.", Ok, Information},
    {78, L"Record(s) deleted successfully.", Ok, Information},
    {79, L"No records selected, please select records to delete.", Ok, Error},
    {80, L"No records selected, please select records to share.", Ok, Error},
    {81, L"No records selected, please select records to move.", Ok, Error},
    {82,
     L"The current user will be removed and all Tarnwick data will be erased on this machine and cannot be "
     L"recovered.\n\nDo you want to export your data before proceeding with the reset?",
     YesNoCancel, Information},
    {kMsgUnsupportedStwxFormat, L"Invalid or unsupported STWX format.", Ok, Warning},
    {kMsgPasswordMissing, L"Please provide password.", Ok, None},
    {86,
     L"This setting will delete your Tarnwick Vault data stored on this device if your account gets locked due to 10 "
     L"or more successive failed login attempts.\n\nPlease confirm to proceed.",
     YesNo, Question},
    {100, L"OLE initialization failed.  Make sure that the OLE libraries are the correct version.", Ok, None},
    {101, L"The password you entered is incorrect. Please try again.", Ok, None},
    {104, L"Windows sockets initialization failed. Please try again.", Ok, None},
    {238, L"Password field cannot be left empty.", Ok, Error},
    {239, L"Passwords do not match. Please try again.", Ok, Error},
    {240, L"Currently, you do not have any shared records.", Ok, Information},
    {242, L"Record(s) have been deleted.", Ok, Information},
    {kMsgShareNotReceived, L"Shared record(s) not received. Please try again.", Ok, Error},
    {kMsgShareReceived, L"Shared record(s) received successfully.", Ok, Information},
    {251, L"Tarnwick Vault record(s) have been shared with you. Please check your email to access via a secure link.",
     Ok, Information},
    {252, L"Password must be at least 3 characters.", Ok, None},
    {253, L"View record(s) that have been shared with you.", Ok, None},
    {255, L"Recipient email cannot be left empty.", Ok, None},
    {256, L"Please enter a valid email.", Ok, Error},
    {258, L"Are you sure you don't want to import shared record(s)?", YesNo, Question},
    {259, L"You cannot share records with yourself.", Ok, None},
    {260,
     L"Due to security reasons, Tarnwick Vault does not support tags and scripts in data. Kindly remove it and save.",
     Ok, None},
    {kMsgImportZeroByte, L"The import file is damaged: line %s holds a zero byte. Nothing was imported.", Ok, Warning},
    {kMsgImportUnclosedQuote,
     L"The import file is damaged: the quoted text that begins on line %s is never closed. Nothing was imported.", Ok,
     Warning},
    {kMsgImportNotZip, L"The import file is not a zip archive. Nothing was imported.", Ok, Warning},
    {kMsgImportDamagedZip, L"The import archive is damaged and cannot be unpacked. Nothing was imported.", Ok, Warning},
    {kMsgImportUnsafeEntry,
     L"The import archive holds an entry that cannot be unpacked safely (%s). Nothing was imported.", Ok, Warning},
    {kMsgImportTooLarge, L"The import file is larger than an import can take. Nothing was imported.", Ok, Warning},
    {kMsgImportTooManyRecords,
     L"The import file holds more than %s records, or as many types or categories, more than an import takes. "
     L"Nothing was imported.",
     Ok, Warning},
    {kMsgImportIconRefused,
     L"Custom icon %s of the import file is not a PNG image of at most %s bytes. Nothing was imported.", Ok, Warning},
    {kMsgImportDamagedLine, L"The import file is damaged: line %s cannot be read. Nothing was imported.", Ok, Warning},
    {kMsgImportFilesNotPlaced,
     L"The records were imported, but %s of their attached files or icons could not be put in place.", Ok, Warning},
    {kMsgImportNestedTooDeeply,
     L"The import file is damaged: %s item(s) nest more deeply than any export writes. Nothing was imported.",
     Ok, Warning},
    {kMsgImportNoDataFile, L"The import archive holds no file %s to import. Nothing was imported.", Ok, Warning},
    {kMsgImportRenamedArchive,
     L"The import file is a password-protected archive under another name. Import it under a name that ends in "
     L"\".stwx.zip\". Nothing was imported.",
     Ok, Warning},
    {kMsgExportTooLarge,
     L"The %s file would be larger than an import can take back (%s bytes) once it holds the record \"%s\". %s "
     L"Nothing was written.",
     Ok, Warning},
    {kMsgExportTooManyItems,
     L"The %s file would hold more than %s records, or as many types or categories, more than an import can take "
     L"back. Nothing was written.",
     Ok, Warning},
    {kMsgImportNoRoom,
     L"The folder %s has not enough free space for %s: it needs %s bytes and has %s bytes free. Nothing was imported.",
     Ok, Warning},
    {kMsgImportFileNotWritten,
     L"The attached file \"%s\" of the import file could not be written to %s (%s). Nothing was imported.", Ok,
     Warning},
    {kMsgNoInternetConnection, L"No internet connection. Please check you network connection!", Ok, None},
    {kMsgFeatureNeedsInternet, L"This feature requires internet. Please connect to internet and try again.", Ok, None},
    {32793,
     L"Your Tarnwick activation email has been resent to email. Please activate your account before you start using "
     L"Tarnwick.",
     Ok, None},
    {32794, L"Failed to resend activation email. Please try again.", Ok, None},
    {32795, L"Your password hint has been sent to your mail.", Ok, Information},
    {32796, L"You have not set a password hint.", Ok, Information},
    {32797, L"Failed to send hint mail. Please try again.", Ok, None},
    {32798, L"Your new 2-Factor authentication code has been sent to your email.", Ok, Information},
    {32799, L"Invalid or expired authentication code.", Ok, None},
    {32800,
     L"An error occurred while communicating with the server. Please check your network and try resending the "
     L"authentication code again.",
     Ok, None},
    {kMsgShareSendFailed, L"Record(s) share failed. Please try again.", Ok, None},
    {kMsgShareSent, L"Shared record(s) successfully", Ok, Information},
    {kMsgServerCommunicationError,
     L"An error occurred while communicating with the server. Please check your network and try again.", Ok, None},
    {kMsgShareListFailed, L"Failed to fetch shared records. Please try again later.", Ok, None},
};

} // namespace

// The span covers the table itself, not a copy. The table is constant and has static storage, so
// the span and the text views in its rows stay valid for as long as the program runs.
std::span<const MessageEntry> AllMessages()
{
    return kMessages;
}

// Finds the row by binary search, which works only while the ids ascend. A row added out of order
// may not be found, and it can hide its neighbours too, without any error: the caller just gets
// null. The pointer refers into the constant table, so callers may keep it and must not free it.
const MessageEntry* FindMessage(int id)
{
    // Stops at the first row whose id is not less than the one sought. The comparison takes the
    // row first and the plain number second, the order in which std::lower_bound passes them, so
    // no dummy row has to be built for the search.
    const auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), id,
                                     [](const MessageEntry& entry, int key) { return entry.id < key; });
    // The search also stops somewhere when the number is missing, so the id has to be compared: 14
    // stops at the row for 15 and gives null, while 13 stops at its own row. The test against the
    // end comes first because a number above the last id leaves no row to read.
    return (it != std::end(kMessages) && it->id == id) ? &*it : nullptr;
}

// Builds the text from left to right: the stretch before a place, then its argument, and so on to
// the tail. Arguments go in by position only, so callers must pass them in the order of the places
// in the text, already formatted as strings. kMsgExportTooLarge, for example, takes the kind of
// file, the byte limit, the record and a further sentence. Rewording a text so that its places
// change order means changing its callers as well.
std::wstring MessageText(int id, const std::vector<std::wstring>& args)
{
    const MessageEntry* entry = FindMessage(id);
    // An empty result therefore means an unknown number; the arguments are dropped with it.
    if (entry == nullptr)
        return {};
    std::wstring text;
    // Counts the places passed so far, filled or not, and so is also the index of the next
    // argument.
    std::size_t next = 0;
    // A view of the table's text, which is shortened from the front as parts are copied; the row
    // itself stays unchanged.
    std::wstring_view rest = entry->text;
    // Only \"%s\" is recognised. Other percent signs are plain text, and there is no escape for
    // writing a literal \"%s\" in a message. For message 57 the place is found at 35: those 35
    // characters are copied, the path follows, 37 characters are dropped, and the rest holds no
    // further place.
    for (auto place = rest.find(L"%s"); place != std::wstring_view::npos; place = rest.find(L"%s")) {
        text.append(rest.substr(0, place));
        // A missing argument leaves nothing behind, not even the marker. Message 57 without
        // arguments reads \"not found at . Do you want\". An argument that itself contains \"%s\"
        // goes in as it is, because the search looks only at the remaining table text and never at
        // what was inserted.
        if (next < args.size())
            text.append(args[next]);
        // Counted even when the argument was missing, so next can end up larger than args.size();
        // the loop for surplus arguments below then simply does not run.
        ++next;
        // Drops the stretch just copied and the two characters of the marker, so that each search
        // starts behind the previous place and the loop comes to an end.
        rest.remove_prefix(place + 2);
    }
    // The tail after the last place, or the whole text when the message has no places.
    text.append(rest);
    // The text of this message has no places, so next is still 0 and every argument gets a line of
    // its own: \"a.csv\" and \"b.csv\" follow the sentence on two lines. For the other messages,
    // arguments beyond the last place are ignored.
    if (id == kMsgExportCompleted)
        for (; next < args.size(); ++next)
            text.append(L"\n").append(args[next]);
    // The address comes from the program settings and so cannot stand in the constant table. The
    // table's text ends in \"send an email to \" with a trailing space, which has to stay, as
    // nothing is put between the two. The settings must be available by the time this message is
    // built.
    if (id == kMsgAccountBlocked)
        text.append(GetProgramSettings()->supportEmail);
    return text;
}

// Passes on the number and the arguments, not a finished text, and returns the service's answer
// unchanged. The row's icon is not passed either, so the call alone carries just the number, the
// buttons and the arguments.
UIAnswer ShowTableMessage(int id, const std::vector<std::wstring>& args)
{
    const MessageEntry* entry = FindMessage(id);
    // An unknown number is still passed on, with a plain Ok button, so the call is never silently
    // skipped and the caller always gets an answer from the service.
    return GetUIServices()->ShowMessage(id, entry ? entry->buttons : UIButtons::Ok, args);
}
