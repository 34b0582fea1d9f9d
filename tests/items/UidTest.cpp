/*
 * Checks the identifier helpers: building one from a small number, telling null and zero apart,
 * and going to hexadecimal text and back.
 */
#include <gtest/gtest.h>

#include "items/Uid.h"

TEST(Uid, BuiltInIdentifiers)
{
    // The number ends up in the last byte, so 21 reads as 15 in hexadecimal.
    const UID uid21 = MakeUidFromNumber(21);
    EXPECT_EQ(UidToHexString(uid21), "0000000000000015");
    EXPECT_EQ(UidToHex(MakeUidFromNumber(51)), L"0000000000000033");
    EXPECT_TRUE(UidIsZero(MakeUidFromNumber(0)));
    EXPECT_FALSE(UidIsZero(uid21));
    // IsNullUid is wider than UidIsZero: 21 is not zero but counts as null, while 256 does not.
    EXPECT_TRUE(IsNullUid(uid21));
    EXPECT_FALSE(IsNullUid(MakeUidFromNumber(256)));
    EXPECT_TRUE(IsNullUid(UID{}));
    EXPECT_EQ(UidToHexString(kNoFilterUid), "000000000000FFFF");
    EXPECT_FALSE(UidIsZero(kNoFilterUid));
}

TEST(Uid, HexFormsRoundTripAndParseWithoutChecks)
{
    UID uid;
    uid.bytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(UidToHexString(uid), "0123456789ABCDEF");
    EXPECT_TRUE(UidEquals(UidFromHex("0123456789ABCDEF"), uid));
    EXPECT_TRUE(UidEquals(UidFromHex(L"0123456789ABCDEF"), uid));
    // Lower case is not hexadecimal to this parser: it gives other bytes.
    EXPECT_TRUE(UidDiffers(UidFromHex("0123456789abcdef"), uid));
    // Short texts never read past their end.
    EXPECT_EQ(UidToHexString(UidFromHex("12")), "1200000000000000");
    EXPECT_TRUE(UidIsZero(UidFromHex("")));

    UID copy;
    // The result is the target itself, not a temporary, so calls can be chained.
    EXPECT_EQ(&UidCopyTo(uid, copy), &copy);
    EXPECT_EQ(copy, uid);
}
