// Phones send commands, size texts, file names and searches: none of it may
// harm us, and what is accepted must keep its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "phonesync/SyncFraming.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::span<const std::uint8_t> bytes(data, size);

    if (const auto value = ParseSizeText(text, MaxSyncFileSize(SyncFileKind::Icon));
        value && *value > MaxSyncFileSize(SyncFileKind::Icon))
        std::abort();
    (void)ParseSizeText(text, 999999999);

    (void)ContainsKeyword(bytes, "iPhoneSyncRequest");
    if (const auto port = ParseAndroidReplyPort(bytes); port && *port == 0)
        std::abort();

    if (const auto name = SafeSyncFileName(text);
        name && (name->find('/') != std::string::npos || *name == ".." || name->empty()))
        std::abort();

    // An accepted name is a plain name of its list's form, never a path.
    for (const auto kind : {SyncFileKind::PhoneDatabase, SyncFileKind::Attachment, SyncFileKind::Icon}) {
        if (!IsAcceptedSyncFileName(kind, text))
            continue;
        if (!SafeSyncFileName(text) || text.size() > 19 || text.find_first_of("/\\.") != text.rfind('.'))
            std::abort();
        if (kind == SyncFileKind::Attachment && text.find_first_not_of("0123456789abcdef.tfa") != std::string::npos)
            std::abort();
    }

    // Whatever arrives, split into messages, gives back exactly its bytes.
    CCommandTokenizer tokenizer({"OK", "FileSend", "FileSendDone", "ReceiveDesktopVersion"});
    std::string joined;
    std::size_t offset = 0;
    while (offset < size) {
        const std::size_t piece = std::min<std::size_t>(1 + data[offset] % 7, size - offset);
        tokenizer.Feed(text.substr(offset, piece));
        offset += piece;
        while (const auto message = tokenizer.Next()) {
            if (message->empty())
                std::abort();
            joined += *message;
        }
    }
    joined += tokenizer.TakeRest();
    if (size <= CCommandTokenizer::kMaxBuffered && joined != text)
        std::abort();
    return 0;
}
