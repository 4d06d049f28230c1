// "tessaro/keychain": the items an earlier storage kept in the user's keyring, read and
// deleted for App's one-time move into its own store. Only items of our own secret schema
// are touched, and a locked collection is never unlocked (no prompt).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "toolkit/channels/binary_messenger.h"

namespace runner {

namespace LegacyKeychain {
// Log status for an item left alone because its collection is locked.
inline constexpr int kLockedStatus = -25308;
// Key → text of the items that exist and can be read without asking the user.
std::map<std::string, std::string> read(const std::string& service, const std::vector<std::string>& keys);
// How many items were deleted.
int remove(const std::string& service, const std::vector<std::string>& keys);
}  // namespace LegacyKeychain

namespace KeychainBridge {
void registerWith(tk::BinaryMessenger& messenger);
}

}  // namespace runner
