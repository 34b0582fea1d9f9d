#pragma once

#include <atomic>
#include <memory>

#include "exchange/Exchange.h"
#include "phonesync/WiFiSync.h"
#include "support/CallScript.h"

// Exchange answering from a script: operations succeed for a code above 0;
// the export password is the reply text, its attachments box the flag.
class CFakeExchange final : public IExchange {
public:
    CCallScript script;

    bool WriteTextExport(const CRecordList& records, TextExportKind kind, std::filesystem::path& path,
                         const CBlowfish* key) override;
    bool WriteProtectedArchive(const CRecordList& records, std::filesystem::path& path,
                               std::wstring_view password) override;
    bool ImportTextFile(int kind, const std::filesystem::path& path, CRecordList& records, const std::wstring& prompt,
                        const UnpackImportRest& rest) override;
    bool ImportBackupArchive(int kind, const std::filesystem::path& folder, std::map<std::string, int>& counts,
                             std::vector<std::wstring>& items, const std::wstring& prompt,
                             const UnpackImportRest& rest) override;
    bool ImportSampleData() override;
    std::optional<ExportPasswordChoice> AskExportPassword(UIWindowId parent, bool archiveMode) override;
    bool ConfirmDuplicates(UIWindowId parent, const std::vector<const CRecord*>& records) override;
    void ShowImportSummary(UIWindowId parent, const std::map<std::string, int>& counts,
                           const std::vector<std::wstring>& items) override;
};

// Phone sync that records what it is asked; a test plays the phones through
// Events() and sets `running`.
class CFakeWiFiSync final : public IWiFiSync {
public:
    CCallScript script;
    std::atomic<bool> running{false};

    bool IsRunning() const override { return running; }
    void StartServers() override;
    void StopServers() override;
    void SuspendDiscovery() override { script.Take("SuspendDiscovery"); }
    void ResumeDiscovery() override { script.Take("ResumeDiscovery"); }
    CPhoneSyncEvents& Events() override { return m_events; }

private:
    CPhoneSyncEvents m_events;
};

// Installs a fake for one test and puts back what it replaced.
template <typename Fake, typename Interface, void (*Install)(std::shared_ptr<Interface>),
          std::shared_ptr<Interface> (*Get)()>
class CScopedFake {
public:
    CScopedFake() : m_old(Get()) { Install(m_fake); }
    ~CScopedFake() { Install(m_old); }
    CScopedFake(const CScopedFake&) = delete;
    CScopedFake& operator=(const CScopedFake&) = delete;

    Fake& operator*() { return *m_fake; }
    Fake* operator->() { return m_fake.get(); }

private:
    std::shared_ptr<Fake> m_fake = std::make_shared<Fake>();
    std::shared_ptr<Interface> m_old;
};

using CScopedFakeExchange = CScopedFake<CFakeExchange, IExchange, InstallExchange, GetExchange>;
using CScopedFakeWiFiSync = CScopedFake<CFakeWiFiSync, IWiFiSync, InstallWiFiSync, GetWiFiSync>;
