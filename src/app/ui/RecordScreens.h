#pragma once

// The records view for the screens tool: "record-list" (with its compact,
// search, select and weak-passwords forms), the record toolbar in its view
// and edit states, and the details form viewing, editing, starting and
// duplicating a record, each in a main window on the fixture vault.
void RegisterRecordScreens();
