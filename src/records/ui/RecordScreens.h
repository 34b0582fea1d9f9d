#pragma once

// The records view for the screens tool: "record-list" (with its compact,
// search, select and weak-passwords forms) and the record toolbar in its view
// and edit states, each in a main window on the fixture vault.
void RegisterRecordScreens();
