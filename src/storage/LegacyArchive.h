#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace TWKDB7 {

// Why an archive stopped being readable. The first failure sticks: every
// later read fails too, so a caller may check once at the end of a block.
enum class ArchiveError {
    None,
    Truncated,    // a fixed-size value runs past the end
    BadLength,    // a length or count promises more than is left
    BadClassName, // a class name of 64 characters or more
    UnknownClass, // a class the caller does not know
    BadIndex,     // a tag names no class or object read so far, or the wrong kind
};

// A bounded reader of the class library's serialised archives, little-endian
// throughout. Nothing it reads is trusted: every length, count and tag is
// checked against the bytes that are left before anything is allocated.
class CLegacyArchive {
public:
    // `knownClasses` are the class names the caller can build; an object entry
    // naming another class fails with UnknownClass.
    // The archive reads the caller's bytes in place; they must outlive it.
    CLegacyArchive(std::span<const std::uint8_t> data, std::vector<std::string> knownClasses);
    CLegacyArchive(std::vector<std::uint8_t>&&, std::vector<std::string>) = delete;

    std::size_t Offset() const { return m_offset; }
    std::size_t Remaining() const { return m_data.size() - m_offset; }
    ArchiveError Error() const { return m_error; }
    bool Ok() const { return m_error == ArchiveError::None; }
    // Records the first failure at the current offset; always returns false.
    bool Fail(ArchiveError error);
    std::size_t FailureOffset() const { return m_failureOffset; }

    [[nodiscard]] bool ReadU8(std::uint8_t& value);
    [[nodiscard]] bool ReadU16(std::uint16_t& value);
    [[nodiscard]] bool ReadU32(std::uint32_t& value);
    [[nodiscard]] bool ReadI32(std::int32_t& value);
    // Fills `out` from the next bytes; a fixed-size field, so a short archive
    // is truncated.
    [[nodiscard]] bool ReadFixed(std::span<std::uint8_t> out);
    // A view of the next `length` bytes, valid as long as the archive's data;
    // `length` comes from the file, so one past the end is a bad length.
    [[nodiscard]] bool ReadView(std::size_t length, std::span<const std::uint8_t>& view);
    [[nodiscard]] bool Skip(std::size_t length);

    // 16-bit count; 0xFFFF escapes to a 32-bit one. Fails with BadLength when
    // the entries, each at least `minEntryBytes` long, cannot fit in what is left.
    [[nodiscard]] bool ReadCount(std::uint32_t& count, std::size_t minEntryBytes);

    // A length-prefixed string of 8-bit characters (taken in the ANSI code
    // page) or of 16-bit characters (UTF-16).
    [[nodiscard]] bool ReadString(std::wstring& text);

    enum class EntryKind { Null, NewObject, Existing };
    struct ObjectEntry {
        EntryKind kind = EntryKind::Null;
        std::size_t classId = 0;  // NewObject: position in the known classes
        std::uint16_t schema = 0; // NewObject: the schema stored with its class
        std::uint32_t index = 0;  // NewObject: the index it received; bind it
        std::size_t object = 0;   // Existing: what the caller bound to that index
    };
    // Reads one object entry. A new object receives its index here; the caller
    // binds its own handle to it with BindObject before the object is referred
    // to again (an unbound index reads as a bad index).
    [[nodiscard]] bool ReadObjectEntry(ObjectEntry& entry);
    void BindObject(std::uint32_t index, std::size_t object);

private:
    struct Slot {
        enum class Kind { Class, PendingObject, Object } kind;
        std::size_t value = 0;    // class id or object handle
        std::uint16_t schema = 0; // classes only
    };

    bool Need(std::size_t length);
    bool ReadStringLength(std::uint32_t& length, bool& wide);
    bool ReadNewClass(std::size_t& classId, std::uint16_t& schema);

    std::span<const std::uint8_t> m_data;
    std::size_t m_offset = 0;
    ArchiveError m_error = ArchiveError::None;
    std::size_t m_failureOffset = 0;
    std::vector<std::string> m_knownClasses;
    // Index 0 is the null object; classes and objects share the numbering.
    std::vector<Slot> m_slots;
};

// Decodes UTF-16 code units (lone surrogates become U+FFFD).
std::wstring Utf16ToWide(std::u16string_view text);

} // namespace TWKDB7
