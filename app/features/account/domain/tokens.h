// The sign-in tokens the client holds: access and refresh token and the local expiry time.
#pragma once

#include "toolkit/base/date_time.h"

#include <string>

namespace tessaro {

struct Tokens {
    std::string access;
    std::string refresh;
    tk::DateTime expiry;  // local

    // One minute early, so a token never expires on its way to the service.
    bool expired() const { return expiredAt(tk::DateTime::now()); }
    bool expiredAt(const tk::DateTime& now) const {
        return now.isAfter(expiry - std::chrono::seconds(60));
    }
    // 1 January 2000, 00:00 local: the mark that makes the next request refresh.
    static tk::DateTime longAgo() { return tk::DateTime::local(2000, 1, 1); }
};

}  // namespace tessaro
