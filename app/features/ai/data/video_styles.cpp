/*
 * Races the service request against a time limit, and falls through to the stored text and then a
 * file when a source gives nothing usable. loadVideoStyles starts the request detached and waits
 * on a completer shared with the timer, which whichever finishes first fills. A failed fetch or
 * unparsable copy is swallowed, while a failure of the file reaches the caller, and the provider
 * passes it on as a failed future.
 */
#include "features/ai/data/video_styles.h"

#include "core/app_dirs.h"

#include "core/app_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

namespace tessaro {

std::filesystem::path styleCatalogAsset() { return AppDirs::assets() / "styles" / "catalog.json"; }

namespace {

QCoro::Task<> stylesFetch(std::shared_ptr<TessaroV2> v2, tk::Completer<std::optional<Json>> done) {
    std::optional<Json> fetched;
    try {
        QCoro::Task<Json> asking = v2->styles();
        fetched = co_await std::move(asking);
    } catch (...) {
        fetched.reset();  // no connection, an error reply, a list of the wrong shape
    }
    // The timer may have completed it already; a late reply is then dropped.
    if (!done.isCompleted()) done.complete(std::move(fetched));
}

std::optional<VideoStyleList> stylesParsed(const Json& list) {
    try {
        return parseVideoStyles(list);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

QCoro::Task<VideoStyleList> loadVideoStyles(std::shared_ptr<TessaroV2> v2, std::shared_ptr<KeyValueStore> prefs,
                                            std::filesystem::path asset, tk::Scheduler* scheduler) {
    tk::Scheduler& clock = scheduler ? *scheduler : tk::Scheduler::current();
    if (v2) {
        tk::Completer<std::optional<Json>> done;
        tk::ScopedTask limit = clock.timer(kStylesFetchLimit, [done]() mutable {
            if (!done.isCompleted()) done.complete(std::nullopt);
        });
        // Not awaited here, so that the limit can end the wait while the request is still running.
        unawaited(stylesFetch(v2, done));
        const std::optional<Json> fetched = co_await done.future();
        // An empty list counts as no answer and falls through to the cached copy, which stays as
        // it was.
        if (fetched && fetched->is_array() && !fetched->empty()) {
            if (auto parsed = stylesParsed(*fetched)) {
                try {
                    // Stored only after it parsed, so a malformed list cannot replace a good copy.
                    // A failed write is ignored, since the parsed list is already in hand.
                    if (prefs) prefs->setString(kStylesCacheKey, fetched->dump());
                } catch (...) {
                }
                co_return std::move(*parsed);
            }
        }
    }
    if (prefs) {
        if (auto cached = prefs->getString(kStylesCacheKey)) {
            try {
                if (auto parsed = stylesParsed(json::parseDocument(*cached))) co_return std::move(*parsed);
            } catch (...) {
            }
        }
    }
    QFile file(QString::fromStdString(asset.string()));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("style catalog: cannot read " + asset.string());
    const QByteArray bytes = file.readAll();
    co_return parseVideoStyles(json::parseDocument(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

const tk::Provider<tk::Future<VideoStyleList>> videoStylesProvider{[](tk::Ref& ref) {
    tk::Completer<VideoStyleList> result;
    // Captures nothing: the lambda object is gone once the provider returns, while its parameters
    // live on in the coroutine frame.
    auto run = [](std::shared_ptr<TessaroV2> v2, tk::Completer<VideoStyleList> out) -> QCoro::Task<> {
        try {
            QCoro::Task<VideoStyleList> loading = loadVideoStyles(std::move(v2), KeyValueStore::shared(), styleCatalogAsset());
            out.complete(co_await std::move(loading));
        } catch (...) {
            out.completeError(std::current_exception());
        }
    };
    unawaited(run(ref.read(tessaroV2Provider), result));
    return result.future();
}};

}  // namespace tessaro
