// The Render section: device share, engine options, export folder and the cache.
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "features/engine/data/engine_providers.h"
#include "core/app_dirs.h"
#include "core/app_folders.h"
#include "core/app_log.h"
#include "core/system_bridge.h"
#include "core/theme/kv_colors.h"
#include "core/native_pickers.h"
#include "core/ui/await_dialog.h"
#include "core/ui/haptics.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "features/engine/data/media_engine.h"
#include "features/export/application/export_queue.h"
#include "features/settings/application/app_settings_controller.h"
#include "features/settings/application/render_cache.h"
#include "features/settings/application/settings_texts.h"
#include "core/prefs/prefs_controller.h"
#include "core/ui/settings_kit.h"
#include "features/settings/presentation/settings_section_parts.h"
#include "core/ui/confirm_dialog.h"
#include "features/settings/presentation/settings_screen.h"
#include "l10n/settings_strings.h"
#include "l10n/l10n_format.h"

namespace tessaro {

// Shows a folder-only dialog and hands back the chosen path, or an empty string when the list
// comes back empty or the first URL yields no path. Callers therefore read an empty result as
// "nothing picked". The title is taken by value so that the coroutine owns its own copy.
QCoro::Task<QString> pickFolder(QWidget* parent, QString title) {
    auto* dialog = new QFileDialog(parent, title);
    dialog->setObjectName(QStringLiteral("pick-folder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    QCoro::Task<QList<QUrl>> running = runFilePanel(dialog, parent);
    const QList<QUrl> chosen = co_await std::move(running);
    // front() may only be called on a list with an entry, so the empty case is settled first.
    // Later entries are ignored.
    const auto path = chosen.isEmpty() ? std::nullopt : xfilePath(chosen.front());
    co_return path ? QString::fromStdString(*path) : QString();
}

namespace render_section_impl {
namespace {

// The settings shown in this section, each with its key and the value it starts from. The start
// value of a choice has to be among the options its row offers: "1080" is in the quality list, and
// 10 is in the cache limit list of 2, 5, 10, 25 and 50.
inline constexpr Pref<bool> kThermal{"render.thermal", true};
inline constexpr Pref<bool> kBackground{"render.background", true};
inline constexpr Pref<bool> kGpu{"render.gpu", true};
inline constexpr Pref<std::string> kEncoder{"render.encoder", "auto"};
inline constexpr Pref<std::string> kCodec{"render.codec", "h264"};
inline constexpr Pref<std::string> kPreview{"render.preview", "auto"};
inline constexpr Pref<std::string> kQuality{"render.quality", "1080"};
inline constexpr Pref<std::string> kBitrate{"render.bitrate", "auto"};
inline constexpr Pref<std::int64_t> kCacheLimit{"render.cacheLimit", 10};

QString rq(const std::string& s) { return QString::fromStdString(s); }

// Cache walks run on a thread of their own at idle priority, so that on a busy (or single)
// core the interface keeps the processor while a large cache is measured or cleared.
template <typename R>
void runIdle(QObject* owner, std::function<R()> work, std::function<void(R)> done) {
    // The result lives in a shared pointer held by both lambdas. The worker writes it before
    // finished is emitted and done reads it afterwards, so no lock is needed. R must be default
    // constructible.
    auto result = std::make_shared<R>();
    QThread* thread = QThread::create([work, result] { *result = work(); });
    // With owner as the context object, done runs on the owner's thread and is dropped if the
    // owner has been destroyed by then. That is why callers can use a plain this inside done,
    // while work must not touch widgets.
    QObject::connect(thread, &QThread::finished, owner, [result, done] { done(*result); });
    // The thread has no parent and deletes itself after finishing, so closing the settings page
    // does not cut a running walk short.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::IdlePriority);
}

// Builds its groups once in the constructor and then keeps them current through subscriptions: a
// control writes its preference, and the watcher on that preference sets the control again, so
// changes made elsewhere show up too. Cache walks and the device query finish later and fill in
// rows that already exist. The container is held by reference and must outlive the widget.
class RenderSection : public QWidget {
public:
    explicit RenderSection(tk::ProviderContainer& c) : c_(c) {
        setAttribute(Qt::WA_TranslucentBackground);
        col_ = new QVBoxLayout(this);
        col_->setContentsMargins(0, 0, 0, 0);
        col_->setSpacing(0);

        // The range of 0.9 split into 18 divisions gives steps of 0.05, so the positions run 10%,
        // 15%, 20% and on to 100%.
        auto* share = new SSlider({.label = sk("render.share"),
                                   .caption = sk("render.share.sub"),
                                   .value = c.read(appSettingsProvider).deviceShare,
                                   .min = 0.1,
                                   .max = 1,
                                   .onChanged = [&c](double v) { c.notifier(appSettingsProvider).setDeviceShare(v); },
                                   .format = [](double v) { return settingsPercent(v); },
                                   .divisions = 18});
        SRow::Options dev;
        dev.title = sk("render.device");
        dev.subtitle = QStringLiteral("…");
        dev.icon = kvIcon("developer_board");
        device_ = new SRow(dev);
        device_->setObjectName("render-device");
        // Stays hidden until showDevice has real figures, so without an engine or a usable reply
        // the placeholder is never seen.
        device_->hide();
        col_->addWidget(new SGroup(sk("render.where"), sk("render.where.foot"),
                                   {new SBlock(share), boolRow(kThermal, "render.thermal", sk("render.thermal.sub")),
                                    boolRow(kBackground, "render.background", sk("render.background.sub")), device_}));

        // An encoder option is both the stored value and the end of its text key: "hardware" is
        // looked up as "render.encoder.hardware". A new option needs a matching text. The codec
        // label treats whatever is not "h264" as HEVC, so a third codec needs a branch of its own.
        col_->addWidget(new SGroup(
            sk("render.engine"), std::nullopt,
            {boolRow(kGpu, "render.gpu", std::nullopt),
             choice(kEncoder, "render.encoder", sk("render.encoder.other"), {"auto", "hardware", "software"},
                    [](const std::string& v) { return st(rq("render.encoder." + v)); }),
             choice(kCodec, "render.codec", sk("render.codec.sub"), {"h264", "hevc"},
                    [](const std::string& v) { return v == "h264" ? QString("H.264") : QString("HEVC (H.265)"); })}));
        // Export sizes are stored as bare line counts and dressed up only for display: "1080"
        // reads "1080p", while "2160" reads "4K".
        col_->addWidget(new SGroup(
            sk("render.quality"), std::nullopt,
            {choice(kPreview, "render.preview", sk("render.preview.sub"), {"auto", "low", "medium", "high"},
                    [](const std::string& v) { return st(rq("render.preview." + v)); }),
             choice(kQuality, "render.export", std::nullopt, {"720", "1080", "2160"},
                    [](const std::string& v) { return v == "2160" ? QString("4K") : rq(v) + "p"; }),
             choice(kBitrate, "render.bitrate", std::nullopt, {"auto", "high", "max"},
                    [](const std::string& v) { return st(rq("render.bitrate." + v)); })}));

        folderRow_ = new QWidget();
        folderRow_->setAttribute(Qt::WA_TranslucentBackground);
        folderLayout_ = new QVBoxLayout(folderRow_);
        folderLayout_->setContentsMargins(0, 0, 0, 0);
        col_->addWidget(new SGroup(sk("render.output"), std::nullopt, {folderRow_}));
        // This callback is the only caller of buildFolder, so the folder row is always made from
        // the stored preference. The layout it fills has to exist before this line.
        subs_.push_back(watchPref<std::string>(c, prefs::renderFolder, [this](const std::string& f) { buildFolder(f); }));

        auto* clear = new KvButton(st("render.cache.clear"), [this] { askClear(); }, KvButtonKind::secondary);
        clear->setObjectName("render-cache-clear");
        clear_ = clear;
        // While a clear is running the button shows "…", and a language change must not overwrite
        // that. runClear looks the label up again when it ends, which picks up the new language.
        onLanguageChange(clear, [this] {
            if (!clearing_) clear_->setLabel(st("render.cache.clear"));
        });
        // The device line is one string joined from translated pieces, so it has to be composed
        // again from the last status when the language changes.
        onLanguageChange(this, [this] {
            if (lastDevice_) showDevice(*lastDevice_);
        });
        SRow::Options size;
        size.title = sk("render.cache.size");
        size.subtitle = QStringLiteral("…");
        size.icon = kvIcon("cleaning_services");
        size.trailing = clear;
        sizeRow_ = new SRow(size);
        sizeRow_->setObjectName("render-cache-size");
        auto* limit = new SChoice<std::int64_t>(
            {.title = sk("render.cache.limit"),
             .options = {2, 5, 10, 25, 50},
             .value = readPref(c, kCacheLimit),
             .labelOf = [](const std::int64_t& v) { return fmtGb(double(v), 0); },
             .onChanged = [&c](const std::int64_t& v) {
                 Haptics::tap();
                 setPref(c, kCacheLimit, v);
             }});
        subs_.push_back(watchPref<std::int64_t>(c, kCacheLimit, [limit](const std::int64_t& v) { limit->setValue(v); }));
        col_->addWidget(new SGroup(sk("render.cache"), sk("render.cache.foot"), {sizeRow_, limit}));

        // Both calls end by writing to rows created above, so they come last.
        measure();
        askDevice();
    }

private:
    // Makes a switch tied to a preference in both directions. The preference is captured by value
    // because the lambdas outlive the reference passed in, and the local alias c lets them hold
    // the container instead of this.
    SSwitch* boolRow(const Pref<bool>& pref, const char* key, std::optional<SLabel> sub) {
        auto& c = c_;
        auto* w = new SSwitch(sk(key), std::move(sub), readPref(c, pref), [&c, pref](bool v) { setPref(c, pref, v); });
        subs_.push_back(watchPref<bool>(c, pref, [w](const bool& v) { w->setValue(v); }));
        return w;
    }

    // The same two-way tie as boolRow, for a list of string options. labelOf turns a stored option
    // into its visible text, so the text itself is never saved.
    SChoice<std::string>* choice(const Pref<std::string>& pref, const char* key, std::optional<SLabel> sub,
                                 std::vector<std::string> options, std::function<QString(const std::string&)> labelOf) {
        auto& c = c_;
        auto* w = new SChoice<std::string>({.title = sk(key),
                                            .subtitle = std::move(sub),
                                            .options = std::move(options),
                                            .value = readPref(c, pref),
                                            .labelOf = std::move(labelOf),
                                            .onChanged = [&c, pref](const std::string& v) {
                                                Haptics::tap();
                                                setPref(c, pref, v);
                                            }});
        subs_.push_back(watchPref<std::string>(c, pref, [w](const std::string& v) { w->setValue(v); }));
        return w;
    }

    // Replaces the whole folder row, since the buttons as well as the subtitle depend on whether a
    // folder is set. An empty string stands for the default folder.
    void buildFolder(const std::string& folder) {
        while (auto* item = folderLayout_->takeAt(0)) {
            if (auto* w = item->widget()) {
                // The rebuild can be started by a button inside this very row, as when a reset
                // changes the preference. Deleting the widget at once could destroy that button
                // while its click is still being handled, so it is hidden now and deleted from the
                // event loop.
                w->hide();
                w->deleteLater();
            }
            // takeAt passes ownership of the layout item to the caller. Deleting the item does not
            // delete the widget it held.
            delete item;
        }
        auto* buttons = new QWidget();
        buttons->setAttribute(Qt::WA_TranslucentBackground);
        auto* h = new QHBoxLayout(buttons);
        h->setContentsMargins(0, 0, 0, 0);
        auto& c = c_;
        // Showing and resetting only make sense for a folder the user has chosen.
        if (!folder.empty()) {
            auto* show = new KvButton(st("render.folder.show"), [folder] { unawaited(SystemBridge::reveal(folder)); },
                                      KvButtonKind::ghost);
            show->setObjectName("render-folder-show");
            settings_parts::keyedButton(show, "render.folder.show");
            h->addWidget(show);
            // Reset only stores the empty string; the watcher then rebuilds the row without these
            // two buttons.
            auto* reset = new KvButton(st("reset"), [&c] { setPref(c, prefs::renderFolder, std::string()); },
                                       KvButtonKind::ghost);
            reset->setObjectName("render-folder-reset");
            settings_parts::keyedButton(reset, "reset");
            h->addWidget(reset);
        }
        QPointer<RenderSection> self = this;
        auto* choose = new KvButton(st("choose"), [self, &c] {
            if (!self) return;
            // The coroutine takes its state as parameters, which are copied into its frame.
            // Captures would live in the temporary lambda, which is gone once this statement ends,
            // while the dialog is still open.
            unawaited([](QPointer<RenderSection> section, tk::ProviderContainer* container) -> QCoro::Task<> {
                const QString title = st("render.folder");
                QCoro::Task<QString> picking = pickFolder(section, title);
                const QString path = co_await std::move(picking);
                // The section may have been closed during the wait. A cancelled dialog must also
                // stop here, because storing its empty path would reset the folder to the default.
                if (!section || path.isEmpty()) co_return;
                setPref(*container, prefs::renderFolder, path.toStdString());
            }(self, &c));
        }, KvButtonKind::secondary);
        choose->setObjectName("render-folder-choose");
        settings_parts::keyedButton(choose, "choose");
        h->addWidget(choose);
        SRow::Options o;
        o.title = sk("render.folder");
        o.subtitle = folder.empty() ? sk("render.folder.default") : SLabel(rq(folder));
        o.icon = kvIcon("folder_open");
        o.trailing = buttons;
        auto* row = new SRow(o);
        row->setObjectName("render-folder");
        folderLayout_->addWidget(row);
    }

    // Every cache the program writes; the temporary and cache folders are left alone while an
    // export may be writing into them.
    std::vector<std::filesystem::path> cacheDirs() const {
        // Queued jobs count as well as running ones, since a queued export may start while the
        // clear is under way.
        bool exporting = false;
        for (const auto& job : c_.read(exportQueueProvider))
            if (job.status == ExportJobStatus::running || job.status == ExportJobStatus::queued) exporting = true;
        return clearableCacheDirs(AppDirs::support(), settingsTempDir(), AppDirs::cache(), exporting);
    }

    // Adds up the full list from renderCacheDirs, not the reduced one from cacheDirs, so after a
    // clear during an export the size can still include folders that were left alone. The list is
    // put together here and copied into the worker.
    void measure() {
        QPointer<RenderSection> self = this;
        auto dirs = renderCacheDirs(AppDirs::support(), settingsTempDir(), AppDirs::cache());
        runIdle<std::int64_t>(
            this, [dirs] { return measureCache(dirs); },
            [this](std::int64_t bytes) { sizeRow_->setSubtitle(sizeText(bytes)); });
    }

    // Asks for confirmation before anything is removed. clearing_ is set only once runClear
    // starts, so this check turns away clicks made during a running clear.
    void askClear() {
        if (clearing_) return;
        QPointer<RenderSection> self = this;
        unawaited([](QPointer<RenderSection> self) -> QCoro::Task<> {
            std::function<QString()> title = [] { return st("render.cache.clear"); };
            std::function<QString()> message = [] { return st("render.cache.confirm"); };
            std::function<QString()> confirmLabel;
            const bool yes = co_await confirmDialogOf(self, std::move(title), std::move(message), std::move(confirmLabel));
            // The section can disappear while the dialog is open, so the pointer is tested again
            // before use.
            if (!yes || !self) co_return;
            self->runClear();
        }(self));
    }

    void runClear() {
        clearing_ = true;
        clear_->setLabel(QStringLiteral("…"));
        clear_->setEnabled(false);
        // Collected after the confirmation and not when the button was pressed, so an export
        // queued while the dialog was open is taken into account.
        const auto dirs = cacheDirs();
        // runIdle stores a result and cannot do so for void, so the clear returns a bool that
        // nobody reads.
        runIdle<bool>(
            this,
            [dirs] {
                clearCache(dirs);
                return true;
            },
            [this](bool) {
                clearing_ = false;
                clear_->setLabel(st("render.cache.clear"));
                clear_->setEnabled(true);
                // Measures again so that the row shows what is left after the clear.
                measure();
            });
    }

    // Asks the engine once for the device status. The coroutine holds its own shared pointer,
    // which keeps the engine alive until the reply arrives even if the section is closed first.
    void askDevice() {
        auto engine = c_.read(mediaEngineProvider);
        if (!engine) return;
        QPointer<RenderSection> self = this;
        unawaited([](std::shared_ptr<MediaEngine> engine, QPointer<RenderSection> self) -> QCoro::Task<> {
            std::optional<tk::EncodableMap> reply = co_await engine->deviceStatus();
            if (!self) co_return;
            try {
                self->showDevice(DeviceStatus::fromMap(reply));
            } catch (const std::exception&) {
                // A reply of the wrong shape leaves the row hidden.
            }
        }(engine, self));
    }

    // Joins cores, memory, battery and heat level into one subtitle and reveals the row. The
    // status is kept so that the text can be rebuilt in another language.
    void showDevice(const DeviceStatus& d) {
        lastDevice_ = d;
        QStringList items;
        items << st("render.cores", {{"n", QVariant::fromValue<qlonglong>(d.cores)}});
        items << memoryText(d.memoryMB);
        // A device that reports no battery gets no battery entry, and the charging note appears
        // only together with the level.
        if (d.battery) {
            QString b = st("render.batteryLevel") + " " + settingsPercent(*d.battery);
            if (d.charging) b += " · " + st("render.charging");
            items << b;
        }
        // Texts are looked up for levels 0 to 3 only, so other values are pulled to the nearest
        // end: 5 uses "render.thermal.3" and -1 uses "render.thermal.0".
        items << st(QString("render.thermal.%1").arg(std::clamp<std::int64_t>(d.thermal, 0, 3)));
        device_->setSubtitle(items.join(" · "));
        device_->show();
    }

    tk::ProviderContainer& c_;
    QVBoxLayout* col_;
    SRow* device_;
    SRow* sizeRow_;
    KvButton* clear_;
    QWidget* folderRow_;
    QVBoxLayout* folderLayout_;
    // True from the start of runClear until its worker has finished. Read and written on the
    // interface thread only.
    bool clearing_ = false;
    std::optional<DeviceStatus> lastDevice_;
    // Members are destroyed before the QWidget base deletes its children, so the subscriptions go
    // while the controls their callbacks point to still exist.
    std::vector<tk::Subscription> subs_;
};

}  // namespace
}  // namespace render_section_impl

// The widget is returned without a parent, so the caller has to place it in a layout or otherwise
// take ownership.
QWidget* buildRenderSection(tk::ProviderContainer& container) {
    return new render_section_impl::RenderSection(container);
}

}  // namespace tessaro
