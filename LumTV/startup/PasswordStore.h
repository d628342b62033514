// Remembered passwords of saved accounts. They live in the desktop keyring (the
// Secret Service, through libsecret) and nowhere else: without a reachable keyring
// nothing is remembered, and no password is ever written to a file.
#pragma once
#include <string>

// False when the password was not remembered (no keyring, or it refused).
bool StoreRememberedPassword(const std::wstring& account, const std::wstring& password);
// Empty when none is remembered or the keyring cannot be reached.
std::wstring LookUpRememberedPassword(const std::wstring& account);
void ForgetRememberedPassword(const std::wstring& account);

// A session bus to ask; without one no keyring is tried (no bus is started for it).
bool IsKeyringReachable();
