/*
 * Tests the items themselves: flags and merge state common to them, then the texts, masks,
 * equality and copying of categories, types and records. Texts are stored enciphered under the
 * master password, so the tests that write them set one up first, and setters must fail without
 * it. Copying carries most stored texts over as ciphertext, but a type's field names are
 * deciphered and enciphered again with the password then in force.
 */
#include <gtest/gtest.h>

#include "items/CategoryItem.h"
#include "items/Record.h"
#include "items/TypeItem.h"
#include "support/MasterPassword.h"

// Follows one flag word through a chain of changes, so a call that touched a bit outside its own
// would show up in the later comparisons.
TEST(BaseItem, FlagAlgebra)
{
    CCategoryItem item;
    EXPECT_EQ(item.GetFlags(), 0u);
    EXPECT_TRUE(UidIsZero(item.GetUid()));
    item.SetAllFlags(kFlagSynced | 64 | 128);
    item.SetFavorite(true);
    EXPECT_TRUE(item.IsFavorite());
    item.SetFavorite(false);
    EXPECT_EQ(item.GetFlags(), kFlagSynced | 64u | 128u); // other bits untouched
    // HasFlags asks for all the bits given: the second call fails because only one of its two is
    // set.
    EXPECT_TRUE(item.HasFlags(kFlagSynced | 64));
    EXPECT_FALSE(item.HasFlags(kFlagSynced | kFlagDeleted));
    item.SetSynced(false);
    EXPECT_FALSE(item.IsSynced());
    item.SetDeleted(true);
    item.SetLocalOnly(true);
    EXPECT_TRUE(item.IsDeleted() && item.IsLocalOnly());
    // Two bits go in one call. Synced and 128 already went with SetSynced(false), which leaves the
    // local-only bit alone.
    item.ClearFlags(kFlagDeleted | 64);
    // A pending mark also ends "synced as far as the phones go" (128).
    EXPECT_EQ(item.GetFlags(), std::uint32_t{kFlagLocalOnly});
    EXPECT_FALSE(item.IsSyncedAnywhere());
}

TEST(BaseItem, MergeStateIsNotCopiedAndFiveSticks)
{
    CScopedMasterPassword master;
    CCategoryItem source, target;
    source.SetUid(MakeUidFromNumber(7));
    source.SetLocalId(9);
    source.SetModTime(1234);
    source.SetAllFlags(kFlagFavorite);
    source.SetMergeState(3);
    // Source and target start with different states, 3 and 1, so a copy that carried the state
    // over would be seen.
    target.SetMergeState(1);
    target.CopyFrom(source);
    EXPECT_EQ(target.GetMergeState(), 1);
    EXPECT_EQ(target.GetUid(), MakeUidFromNumber(7));
    EXPECT_EQ(target.GetLocalId(), 9);
    EXPECT_EQ(target.GetModTime(), 1234);
    EXPECT_TRUE(target.IsFavorite());

    target.SetMergeState(kStickyMergeState);
    // Once the sticky state is set, a later call with another value is ignored.
    target.SetMergeState(2);
    EXPECT_EQ(target.GetMergeState(), kStickyMergeState);
}

TEST(CategoryItem, NamesEqualIgnoringAsciiCase)
{
    CScopedMasterPassword master;
    CCategoryItem a, b, c;
    EXPECT_TRUE(a.SetName(L"Business"));
    EXPECT_TRUE(b.SetName(L"bUSINESS"));
    // The trailing space counts: only the case of ASCII letters is overlooked.
    EXPECT_TRUE(c.SetName(L"Business "));
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_FALSE(a.IsEqual(c));
    EXPECT_EQ(a.GetKind(), 2);

    CCategoryItem copy(a);
    EXPECT_EQ(copy.GetName().GetText(), L"Business");
    // Renaming the copy must not reach the original, so the two may not share the stored bytes.
    EXPECT_TRUE(copy.SetNameRaw("Personal"));
    EXPECT_EQ(a.GetName().GetText(), L"Business");
}

TEST(TypeItem, NewTypeAndDefaultFieldNames)
{
    CScopedMasterPassword master;
    CTypeItem type;
    EXPECT_EQ(type.GetIconId(), -1);
    EXPECT_EQ(type.GetMask(), 0);
    EXPECT_EQ(type.GetKind(), 1);
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        EXPECT_TRUE(type.GetFieldName(i).IsEmpty());
    // The first nine names are numbered from 1, so index 8 is "Field 9"; the tenth is the date
    // field.
    EXPECT_TRUE(type.SetDefaultFieldNames());
    EXPECT_EQ(type.GetFieldName(0).GetText(), L"Field 1");
    EXPECT_EQ(type.GetFieldName(8).GetText(), L"Field 9");
    EXPECT_EQ(type.GetFieldName(9).GetText(), L"Date Mod");
    // Bits 1 and 9, the highest field.
    type.SetMask(0b1000000010);
    EXPECT_TRUE(type.IsFieldMasked(1));
    EXPECT_TRUE(type.IsFieldMasked(9));
    EXPECT_FALSE(type.IsFieldMasked(0));
}

// Indexes outside 0 to 9 read as empty, write nothing and mask nothing, even
// where the mask word has bits beyond the ten fields.
TEST(TypeItem, FieldIndexesAreChecked)
{
    CScopedMasterPassword master;
    CTypeItem type;
    // Every bit is set, so an index that reads as unmasked was turned away by the range check and
    // not by the mask.
    type.SetMask(-1);
    // For 32 and above a shift of a 32-bit word would be undefined, so the index has to be checked
    // before the bit is formed.
    for (const int index : {-1, 10, 31, 32, 64, 1 << 30}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(type.IsFieldMasked(index));
        EXPECT_FALSE(type.SetFieldName(index, L"x"));
        EXPECT_FALSE(type.SetFieldNameRaw(index, "x"));
        type.SetFieldNameBytes(index, UserBytes::FromRawText("x"));
        EXPECT_TRUE(type.GetFieldName(index).IsEmpty());
    }
    // The refused writes must not have landed in a neighbouring valid field either.
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        EXPECT_TRUE(type.GetFieldName(i).IsEmpty());
    EXPECT_TRUE(type.IsFieldMasked(9));
}

// Without a master password no text can be enciphered: every text setter
// says so and leaves the item as it was, and a copy keeps the ciphertexts.
TEST(Items, TextSettersFailWithoutAPassword)
{
    CScopedMasterPassword master;
    CTypeItem type;
    EXPECT_TRUE(type.SetName(L"Bank"));
    EXPECT_TRUE(type.SetDefaultFieldNames());
    CRecord record;
    EXPECT_TRUE(record.SetFieldValue(0, L"kept"));
    EXPECT_TRUE(record.SetNotes("notes"));
    record.SetHasCustomFields(true);
    EXPECT_TRUE(record.SetCustomLabel(1, L"Own"));
    // Taken while the password is set; it serves below as the reference for a label this test does
    // not write itself.
    const CRecord before(record);

    master.Clear();
    EXPECT_FALSE(type.SetName(L"lost"));
    EXPECT_FALSE(type.SetNameRaw("lost"));
    EXPECT_FALSE(type.SetFieldName(0, L"lost"));
    EXPECT_FALSE(type.SetDefaultFieldNames());
    // One entry per setter, run in turn on the same record. A setter that failed after changing
    // something would leave a trace that the checks at the end find.
    const struct {
        const char* what;
        bool (*set)(CRecord&);
    } setters[] = {
        {"value", [](CRecord& r) { return r.SetFieldValue(0, L"lost"); }},
        {"raw value", [](CRecord& r) { return r.SetFieldValueRaw(0, "lost"); }},
        {"values",
         [](CRecord& r) {
             // With several values, a failure must not leave the first one written.
             return r.SetFieldValues({L"lost", L"lost"});
         }},
        {"clear values", [](CRecord& r) { return r.ClearFieldValues(); }},
        {"label", [](CRecord& r) { return r.SetCustomLabel(1, L"lost"); }},
        {"raw label", [](CRecord& r) { return r.SetCustomLabelRaw(1, "lost"); }},
        {"labels", [](CRecord& r) { return r.SetCustomLabels({L"lost"}); }},
        {"reset labels", [](CRecord& r) { return r.ResetCustomLabels(); }},
        {"change type", [](CRecord& r) { return r.ChangeType(nullptr); }},
        {"notes", [](CRecord& r) { return r.SetNotes("lost"); }},
        {"attachment name", [](CRecord& r) { return r.SetAttachmentName(L"lost"); }},
        {"raw attachment name", [](CRecord& r) { return r.SetAttachmentNameRaw("lost"); }},
        {"attachment key", [](CRecord& r) { return r.SetAttachmentKey("lost"); }},
    };
    for (const auto& setter : setters) {
        SCOPED_TRACE(setter.what);
        EXPECT_FALSE(setter.set(record));
    }
    // Copied while no password is set, which works only if the ciphertexts are taken as they are.
    const CRecord copy(record);
    // The texts were enciphered before the password was cleared, so the same one has to be back
    // before they can be read.
    master.Set("master password");
    for (const CRecord* r : {static_cast<const CRecord*>(&record), &copy}) {
        EXPECT_EQ(r->GetFieldValue(0).GetText(), L"kept");
        EXPECT_EQ(r->GetNotes().GetRaw(), "notes");
        EXPECT_EQ(r->GetFieldLabelBytes(1).GetText(), L"Own");
        // Compared as stored bytes, which shows that label 0 was not even enciphered anew.
        EXPECT_EQ(r->GetFieldLabelBytes(0).Vector(), before.GetFieldLabelBytes(0).Vector());
    }
    EXPECT_EQ(type.GetName().GetText(), L"Bank");
    EXPECT_EQ(type.GetFieldName(0).GetText(), L"Field 1");
}

TEST(TypeItem, EqualityComparesNineFieldsExactly)
{
    CScopedMasterPassword master;
    CTypeItem a;
    EXPECT_TRUE(a.SetName(L"Web Logins"));
    EXPECT_TRUE(a.SetDefaultFieldNames());
    a.SetIconId(4);
    a.SetMask(2);
    CTypeItem b(a);
    EXPECT_TRUE(a.IsEqual(b));

    EXPECT_TRUE(b.SetFieldName(9, L"Expires")); // the date field's name does not count
    EXPECT_TRUE(a.IsEqual(b));

    // One change per entry. "field 9" is index 8, the last name that counts, and unlike a
    // category's, a type's name is compared with case.
    const struct {
        const char* what;
        void (*change)(CTypeItem&);
    } changes[] = {
        {"name case", [](CTypeItem& t) { EXPECT_TRUE(t.SetName(L"web logins")); }},
        {"mask", [](CTypeItem& t) { t.SetMask(3); }},
        {"icon", [](CTypeItem& t) { t.SetIconId(5); }},
        {"field 9", [](CTypeItem& t) { EXPECT_TRUE(t.SetFieldName(8, L"PIN")); }},
    };
    for (const auto& c : changes) {
        // A fresh copy of a for each case keeps the changes from adding up, so a failure points to
        // one property.
        CTypeItem changed(a);
        c.change(changed);
        EXPECT_FALSE(a.IsEqual(changed)) << c.what;
    }
}

TEST(TypeItem, CopyReenciphersFieldNamesUnderTheCurrentPassword)
{
    CScopedMasterPassword master("old");
    CTypeItem source;
    EXPECT_TRUE(source.SetName(L"Bank"));
    EXPECT_TRUE(source.SetFieldName(0, L"Account"));

    CTypeItem copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetFieldName(0).GetText(), L"Account");
    // With the password unchanged, enciphering the same text again gives the same bytes, so the
    // ciphertexts match.
    EXPECT_TRUE(copy.GetFieldName(0).IsEqual(source.GetFieldName(0)));

    // After a change of password the field names are deciphered and written
    // again with the current cipher, while the name is copied as ciphertext.
    master.Set("new");
    CTypeItem later;
    later.CopyFrom(source);
    EXPECT_FALSE(later.GetFieldName(0).IsEqual(source.GetFieldName(0)));
    // The expected value repeats the copy's steps: decipher the source's 8 bytes, one block for
    // the 7 letters of "Account", with the "new" key and encipher the result with that key.
    EXPECT_EQ(later.GetFieldName(0).Vector(),
              CBlowfish(std::string_view("new"))
                  .EncryptString(CBlowfish(std::string_view("new")).DecryptToString(source.GetFieldName(0).Data(), 8)));
    // The type's name was written under "old" and its bytes are unchanged, so it did not go
    // through the current cipher.
    EXPECT_TRUE(later.GetName().IsEqual(source.GetName()));
}
