// The two browser sign-ins, both OAuth authorization code grants with PKCE and a state: the
// service's own sign-in page, and the direct Apple or Google start address of the API service.
#pragma once

#include "features/account/data/tessaro_api.h"
#include "features/account/data/web_auth_session.h"

#include <QCoro/QCoroTask>

#include <string>

namespace tessaro {

QCoro::Task<TessaroUser> browserSignIn(TessaroApi& api, WebAuthSession& session);
QCoro::Task<TessaroUser> directSignIn(TessaroApi& api, WebAuthSession& session, std::string provider,
                                      std::string lang);

// The decoded query parameters of a callback address ("+" is a blank), in order.
TextPairs callbackParameters(const std::string& callback);
// Control characters escaped and at most 500 characters: outside text that goes into a log line.
std::string logSafe(const std::string& text);

}  // namespace tessaro
