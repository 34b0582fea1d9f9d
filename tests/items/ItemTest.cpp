#include <gtest/gtest.h>

#include "items/CategoryItem.h"
#include "items/TypeItem.h"
#include "support/MasterPassword.h"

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
    EXPECT_TRUE(item.HasFlags(kFlagSynced | 64));
    EXPECT_FALSE(item.HasFlags(kFlagSynced | kFlagDeleted));
    item.SetSynced(false);
    EXPECT_FALSE(item.IsSynced());
    item.SetDeleted(true);
    item.SetLocalOnly(true);
    EXPECT_TRUE(item.IsDeleted() && item.IsLocalOnly());
    item.ClearFlags(kFlagDeleted | 64);
    EXPECT_EQ(item.GetFlags(), 128u | kFlagLocalOnly);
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
    target.SetMergeState(1);
    target.CopyFrom(source);
    EXPECT_EQ(target.GetMergeState(), 1);
    EXPECT_EQ(target.GetUid(), MakeUidFromNumber(7));
    EXPECT_EQ(target.GetLocalId(), 9);
    EXPECT_EQ(target.GetModTime(), 1234);
    EXPECT_TRUE(target.IsFavorite());

    target.SetMergeState(kStickyMergeState);
    target.SetMergeState(2);
    EXPECT_EQ(target.GetMergeState(), kStickyMergeState);
}

TEST(CategoryItem, NamesEqualIgnoringAsciiCase)
{
    CScopedMasterPassword master;
    CCategoryItem a, b, c;
    a.SetName(L"Business");
    b.SetName(L"bUSINESS");
    c.SetName(L"Business ");
    EXPECT_TRUE(a.IsEqual(b));
    EXPECT_FALSE(a.IsEqual(c));
    EXPECT_EQ(a.GetKind(), 2);

    CCategoryItem copy(a);
    EXPECT_EQ(copy.GetName().GetText(), L"Business");
    copy.SetNameRaw("Personal");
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
    type.SetDefaultFieldNames();
    EXPECT_EQ(type.GetFieldName(0).GetText(), L"Field 1");
    EXPECT_EQ(type.GetFieldName(8).GetText(), L"Field 9");
    EXPECT_EQ(type.GetFieldName(9).GetText(), L"Date Mod");
    type.SetMask(0b1000000010);
    EXPECT_TRUE(type.IsFieldMasked(1));
    EXPECT_TRUE(type.IsFieldMasked(9));
    EXPECT_FALSE(type.IsFieldMasked(0));
}

TEST(TypeItem, EqualityComparesNineFieldsExactly)
{
    CScopedMasterPassword master;
    CTypeItem a;
    a.SetName(L"Web Logins");
    a.SetDefaultFieldNames();
    a.SetIconId(4);
    a.SetMask(2);
    CTypeItem b(a);
    EXPECT_TRUE(a.IsEqual(b));

    b.SetFieldName(9, L"Expires"); // the date field's name does not count
    EXPECT_TRUE(a.IsEqual(b));

    const struct {
        const char* what;
        void (*change)(CTypeItem&);
    } changes[] = {
        {"name case", [](CTypeItem& t) { t.SetName(L"web logins"); }},
        {"mask", [](CTypeItem& t) { t.SetMask(3); }},
        {"icon", [](CTypeItem& t) { t.SetIconId(5); }},
        {"field 9", [](CTypeItem& t) { t.SetFieldName(8, L"PIN"); }},
    };
    for (const auto& c : changes) {
        CTypeItem changed(a);
        c.change(changed);
        EXPECT_FALSE(a.IsEqual(changed)) << c.what;
    }
}

TEST(TypeItem, CopyReenciphersFieldNamesUnderTheCurrentPassword)
{
    CScopedMasterPassword master("old");
    CTypeItem source;
    source.SetName(L"Bank");
    source.SetFieldName(0, L"Account");

    CTypeItem copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.GetFieldName(0).GetText(), L"Account");
    EXPECT_TRUE(copy.GetFieldName(0).IsEqual(source.GetFieldName(0)));

    // After a change of password the field names are deciphered and written
    // again with the current cipher, while the name is copied as ciphertext.
    master.Set("new");
    CTypeItem later;
    later.CopyFrom(source);
    EXPECT_FALSE(later.GetFieldName(0).IsEqual(source.GetFieldName(0)));
    EXPECT_EQ(later.GetFieldName(0).Vector(),
              CBlowfish(std::string_view("new")).EncryptString(CBlowfish(std::string_view("new"))
                                                                   .DecryptToString(source.GetFieldName(0).Data(), 8)));
    EXPECT_TRUE(later.GetName().IsEqual(source.GetName()));
}
