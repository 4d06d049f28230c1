// Opens projects named by incoming links ("tessaro://project/<id>", or a web link whose path is
// "/p/<id>"): a project on this machine opens at once, even signed out; another is imported
// from the service after a browser sign-in when needed. Links that name no valid project id
// are ignored. Nothing is shown on failure; one log line says why.
#pragma once

#include "core/desktop/app_links.h"
#include "toolkit/async/subscription.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace tessaro {

class ProjectLinks {
public:
    ProjectLinks(tk::ProviderContainer& container, tk::Router& router, AppLinks& links = AppLinks::shared());
    ~ProjectLinks();

    void start();
    void dispose();

    static std::optional<std::string> projectId(const std::string& link);
    QCoro::Task<> handle(std::string link);

private:
    tk::ProviderContainer& container_;
    tk::Router& router_;
    AppLinks& links_;
    tk::Subscription sub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessaro
