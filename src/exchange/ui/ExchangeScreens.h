#pragma once

// The export password dialog ("export-password", "export-password-archive"),
// the import password dialog with its overwrite box ("import-password"),
// and the confirmation dialog's forms ("duplicates", "import-summary",
// "items-imported").
void RegisterExchangeScreens();
