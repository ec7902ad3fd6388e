// SPDX-License-Identifier: GPL-2.0-or-later
// DemoData: the accounts, names and lists a new database starts with, and the built-in contacts.
#pragma once

#include <string>

class Store;

namespace demo {
inline constexpr const char* EchoAccount = "echo@tandril.test";
inline constexpr const char* InviterAccount = "noemie@tandril.test";

// Fills a new store with the demo accounts and their lists.
void seed(Store& store);
// The accounts and passwords, for people, one per line.
std::string accountsText();
} // namespace demo
