/*
 * Builds the what() text of both errors from the parts their accessors return.
 */
#include "toolkit/channels/channel_errors.h"

namespace tk {

// The base is initialized first, so it reads the strings before they are moved; "busy" with "try
// later" gives "busy: try later".
PlatformError::PlatformError(std::string code, std::string message, EncodableValue details)
    : std::runtime_error(message.empty() ? code : code + ": " + message),
      code_(std::move(code)),
      message_(std::move(message)),
      details_(std::move(details)) {}

NotImplementedError::NotImplementedError(std::string channel, std::string method)
    : std::runtime_error("no implementation for method " + method + " on channel " + channel),
      channel_(std::move(channel)),
      method_(std::move(method)) {}

}  // namespace tk
