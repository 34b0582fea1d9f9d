#pragma once

#include "items/BaseItem.h"

class CCategoryItem : public CExBaseItem {
public:
    CCategoryItem() = default;
    CCategoryItem(const CCategoryItem& other) : CExBaseItem() { CopyFrom(other); }
    CCategoryItem& operator=(const CCategoryItem& other)
    {
        CopyFrom(other);
        return *this;
    }

    void CopyFrom(const CBaseItem& other) override;
    void Assign(const CCategoryItem& other) { CopyFrom(other); }
    // Names equal when they differ at most in the case of ASCII letters.
    bool IsEqual(const CCategoryItem& other) const;
    int GetKind() const override { return 2; }
};
