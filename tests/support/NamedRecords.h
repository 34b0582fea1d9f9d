#pragma once

#include <string>
#include <vector>

#include "items/Record.h"
#include "support/MasterPassword.h"

// Three records named out of alphabetical order, for the lists that show
// record names sorted. They carry a master password of their own for as long
// as they live.
class CThreeNamedRecords {
public:
    CThreeNamedRecords();

    // In the order made: beta, alpha, gamma.
    std::vector<const CRecord*> All() const { return {&beta, &alpha, &gamma}; }
    static std::vector<std::wstring> SortedNames() { return {L"alpha", L"beta", L"gamma"}; }

private:
    CScopedMasterPassword m_master;

public:
    CRecord beta, alpha, gamma;
};
