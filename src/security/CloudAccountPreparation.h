#pragma once

#include <functional>

// What comes before a switch to cloud sync: the account check and, for an
// e-mail without an account, the sign-up. Installed by the window library
// that has the sign-up dialog; without one the switch goes on as it is.
void SetCloudAccountPreparation(std::function<bool()> prepare);
// False when the switch must stop (the person has been told why).
bool PrepareCloudAccountForSwitch();
