#pragma once

// Where the main window sends the Delete key.
enum class DeleteKeyRoute {
    Focus,          // the window with the keyboard focus gets the key
    Search,         // the record list's search box edits its text
    CheckedRecords, // the records checked in select mode are deleted
    CurrentItem,    // the item shown is deleted after a question
};

// `mode` is the navigation mode (0 records).
DeleteKeyRoute RouteDeleteKey(int mode, bool searchActive, bool selectMode, bool editing);
