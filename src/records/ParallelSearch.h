#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class CRecord;

// How many threads search a list of `records`: none beyond one for short
// lists, else one per few thousand records up to the cores this process
// may run on.
int SearchThreadCount(std::size_t records);

// The records of `source` that match the lower-cased `words` (as
// CRecordSearch matches them), in their order. With more than one thread the
// list is cut into that many slices, each searched by a thread of its own
// with its own search (and so its own deciphered texts, wiped when it ends);
// the calling thread only waits and joins the slices' finds.
//
// The calling thread must be the vault's owner (the window thread), and it
// changes nothing while it waits: the threads only read the records, their
// types and categories, as every other reader does.
std::vector<CRecord*> FindMatchingRecords(const std::vector<CRecord*>& source, std::wstring_view words, int threads);
