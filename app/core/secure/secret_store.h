// Where secrets are kept: a store of text values by key, one per service name. The real
// one is the desktop's Secret Service (libsecret); there is no plain-file fallback.
#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>

namespace tessaro {

// Store failures are tk::PlatformError {code, message, details}.
class ISecretStore {
public:
    virtual ~ISecretStore() = default;
    virtual QCoro::Task<std::optional<std::string>> read(std::string key) = 0;
    virtual QCoro::Task<> write(std::string key, std::string value) = 0;
    virtual QCoro::Task<> remove(std::string key) = 0;
};

// Items of the schema "app.tessaro.Secret" with the attributes {service, key}, in the
// default collection. Calls run on a worker thread; without a reachable Secret Service
// every call fails with the code "secret-service".
class LibsecretStore final : public ISecretStore {
public:
    explicit LibsecretStore(std::string service);

    const std::string& service() const { return service_; }

    QCoro::Task<std::optional<std::string>> read(std::string key) override;
    QCoro::Task<> write(std::string key, std::string value) override;
    QCoro::Task<> remove(std::string key) override;

private:
    std::string service_;
};

}  // namespace tessaro
