#pragma once

#include <vector>

class CRecord;
class wxPreviewFrame;
class wxWindow;

// Shows the records' print page in a print preview titled "Tarnwick Vault",
// from which the person prints. The preview window and its page go when it
// is closed. Null (nothing shown) for no records or a missing template.
wxPreviewFrame* OpenPrintPreview(wxWindow* parent, const std::vector<const CRecord*>& records, bool onePerPage);
