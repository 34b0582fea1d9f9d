/*
 * Turns phone sync events into what a progress window shows, with the decisions kept apart from
 * the window itself. CSyncProgressWindows looks up the event's session, lets that session's
 * SyncProgressModel update its state, and passes the reported changes on to the view. An Opened
 * event creates the entry and an Ended event removes it. Nothing here takes a lock, so the calls
 * must not overlap.
 */
#include "phonesync/SyncProgressModel.h"

#include "phonesync/SyncSession.h"
#include "platform/FileLog.h"

std::optional<std::wstring> SyncStateText(std::int32_t state)
{
    switch (state) {
    // Gives the text a new model already has, so Apply reports no change for it at the start.
    case 1:
        return kSyncStartingText;
    case kSessionReceiving:
        return L"Getting data from handheld";
    case kSessionComparing:
        return L"Comparing data with desktop";
    case kSessionWritingDesktop:
        return L"Writing updated data to desktop";
    case kSessionWritingPhone:
    case 7:
        return L"Writing updated data to handheld";
    case kSessionAborted:
        return L"Sync aborted due to unknown reason";
    case kSessionPasswordMismatch:
        return L"Sync aborted due to password mismatch";
    case kSessionCompleted:
    case kSessionEnded:
        return L"Sync completed";
    case kSessionFinishing:
        return L"Finishing...";
    case kSessionCancelled:
        return L"Sync canceled";
    case kSessionDatabaseTooOld:
        return L"In order to sync with this version, you need to update the handheld version to 6.2 or later.";
    default:
        return std::nullopt;
    }
}

// Each of these states also has a text above, so one event can change the text and report the
// failure.
bool IsSyncFailureState(std::int32_t state)
{
    return state == kSessionAborted || state == kSessionPasswordMismatch || state == kSessionCancelled ||
           state == kSessionDatabaseTooOld;
}

SyncProgressLayout FitSyncProgressText(const SyncProgressLayout& drawn, int neededTextHeight)
{
    // A drawn {40, 60, 100} with 55 needed gives 15 extra and {55, 75, 115}; with 30 needed the
    // extra is 0, so the layout does not shrink.
    const int extra = neededTextHeight > drawn.textHeight ? neededTextHeight - drawn.textHeight : 0;
    return {drawn.textHeight + extra, drawn.gaugeTop + extra, drawn.clientHeight + extra};
}

SyncProgressModel::Change SyncProgressModel::Apply(const SyncEvent& event)
{
    Change change;
    if (m_closed || event.session != m_session)
        return change;
    switch (event.kind) {
    case SyncEvent::Kind::Opened:
    case SyncEvent::Kind::Started:
        break;
    case SyncEvent::Kind::DeviceInfo:
        // Compared before the assignment, so a repeated DeviceInfo reports no change.
        change.title = m_title != kSyncProgressDeviceTitle;
        m_title = kSyncProgressDeviceTitle;
        break;
    case SyncEvent::Kind::State:
        if (auto text = SyncStateText(event.state); text && *text != m_text) {
            m_text = std::move(*text);
            change.text = true;
        }
        // m_failed is not reset: a second failure state can still change the text, but the failure
        // is reported once.
        if (IsSyncFailureState(event.state) && !m_failed) {
            m_failed = true;
            change.failed = true;
        }
        break;
    case SyncEvent::Kind::Ended:
        m_closed = true;
        change.close = true;
        break;
    }
    return change;
}

CSyncProgressWindows::~CSyncProgressWindows()
{
    CloseAll();
}

void CSyncProgressWindows::OnSyncEvent(const SyncEvent& event)
{
    if (event.kind == SyncEvent::Kind::Ended)
        LogPrintf("Phone sync %d ended %s: %d updated, %d added, %d deleted", event.session,
                  event.success ? "well" : "without success", static_cast<int>(event.counts.updated),
                  static_cast<int>(event.counts.added), static_cast<int>(event.counts.deleted));

    auto it = m_windows.find(event.session);
    if (event.kind == SyncEvent::Kind::Opened) {
        // A session opens once; a repeated open keeps the window it has.
        if (it != m_windows.end())
            return;
        SyncProgressModel model(event.session);
        // The view is given a local model that is moved into the map afterwards, so it must copy
        // what it wants to keep. A null view leaves no entry, and later events of that session are
        // dropped.
        auto view = m_makeView ? m_makeView(model) : nullptr;
        if (view)
            m_windows.emplace(event.session, Window{std::move(model), std::move(view)});
        return;
    }
    if (it == m_windows.end())
        return;
    Window& window = it->second;
    const SyncProgressModel::Change change = window.model.Apply(event);
    if (change.title)
        window.view->ShowTitle(window.model.Title());
    if (change.text)
        window.view->ShowText(window.model.Text());
    if (change.failed)
        window.view->ShowFailure();
    if (change.close) {
        // The entry goes before Close, so a call back into this object does not find the session.
        // The erase ends the life of `window`, which is why the view is held here.
        const auto view = std::move(window.view);
        m_windows.erase(it);
        view->Close();
    }
}

void CSyncProgressWindows::CloseAll()
{
    // The map is emptied before the first Close, so a call back from a view cannot disturb the
    // loop. The clear is needed because a moved-from map has no promised content.
    auto windows = std::move(m_windows);
    m_windows.clear();
    for (auto& [session, window] : windows)
        window.view->Close();
}
