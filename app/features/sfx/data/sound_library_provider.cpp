/*
 * Connects the sound library to the web-service client by wrapping its calls in the functions that
 * the library's Web holds. Each closure shares ownership of the client, which therefore lives at
 * least as long as the library.
 */
#include "features/sfx/data/sound_library_provider.h"

#include "features/account/data/tessaro_api.h"

namespace tessaro {

namespace {

// The arguments are taken by value, so the coroutine frame keeps the client and the language alive
// until the reply arrives.
QCoro::Task<Json> soundCatalogOver(std::shared_ptr<TessaroApi> api, std::string lang) {
    ApiRequestOptions options;
    options.lang = std::move(lang);
    options.maxReply = kCatalogReplyLimit;  // many sounds, each with its peaks
    QCoro::Task<Json> asking = api->request("GET", "/v2/sounds", std::move(options));
    co_return co_await std::move(asking);
}

QCoro::Task<> soundDownloadOver(std::shared_ptr<TessaroApi> api, std::string url, std::string file) {
    QCoro::Task<> fetching = api->download(std::move(url), std::move(file));
    co_await std::move(fetching);
}

}  // namespace

std::shared_ptr<SoundLibraryRepo> SoundLibraryRepo::overApi(std::shared_ptr<TessaroApi> api) {
    Web web;
    web.fetchCatalog = [api](std::string lang) { return soundCatalogOver(api, std::move(lang)); };
    web.download = [api](std::string url, std::string file) { return soundDownloadOver(api, std::move(url), std::move(file)); };
    // Asked anew at each call, so no copy of the address is kept here.
    web.baseUrl = [api] { return api->services().apiBase; };
    return std::make_shared<SoundLibraryRepo>(std::move(web));
}

const tk::Provider<std::shared_ptr<SoundLibraryRepo>> soundLibraryProvider{
    [](tk::Ref& ref) { return SoundLibraryRepo::overApi(ref.read(tessaroApiProvider)); }};

}  // namespace tessaro
