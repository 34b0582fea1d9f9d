#pragma once

// The share dialog offline ("share-dialog"), the share password
// ("share-password"), the shared-records alert ("shared-alert") and the
// received shares with the first one selected ("shared-summary").
void RegisterShareScreens();
