/*
 * Reads and writes the sync mode in the preferences; every read passes through ReadMode, which
 * yields a valid mode even for an out-of-range number, while a session answers from the copy it
 * keeps.
 */
#include "phonesync/SyncSettings.h"

#include "phonesync/SyncSession.h"
#include "prefs/AppPrefMgr.h"
#include "prefs/INIAppPrefs.h"

int NormalizeWiFiSyncMode(int mode)
{
    return mode >= kDesktopOverwritesDevice && mode <= kSynchronize ? mode : kSynchronize;
}

namespace {

int ReadMode(bool next)
{
    return NormalizeWiFiSyncMode(CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMode(next));
}

} // namespace

CSyncSettings& CSyncSettings::GetInstance()
{
    static CSyncSettings instance; // thread-safe first use
    return instance;
}

CSyncSettings::CSyncSettings() : m_mode(ReadMode(true)) {}

int CSyncSettings::GetWiFiSyncMode()
{
    const int mode = ReadMode(true);
    m_mode = mode;
    return mode;
}

void CSyncSettings::SetWiFiSyncMode(int mode)
{
    // Kept and written unchecked: a 7 stored here comes back as 2 on the next read.
    m_mode = mode;
    CAppPrefMgr::GetInstance()->GetPrefs()->SetSyncMode(true, mode);
}

void CSyncSettings::ResetWiFiSyncMode()
{
    SetWiFiSyncMode(ReadMode(false));
}

int GetWiFiSyncMode(CSyncSession& session)
{
    return session.SyncMode();
}
