/*
 * Offers three ways to swap the picture of an image layer: a file from the device, a prompt for
 * the service, or the service's library. The two service routes share fromServer(), which hands an
 * action to the runner; the runner's state comes back through refresh(), which sets what is
 * enabled and visible. fromGallery() copies and loads a local file itself and uses the runner only
 * to show an error. Both change the project through its editor controller, and both hold the
 * section weakly because it may be destroyed while they wait.
 */
#include "features/ai/presentation/replace_element_section.h"

#include "core/app_log.h"
#include "core/native_pickers.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_api.h"
#include "features/ai/application/ai_tabs_logic.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/domain/ai_errors.h"
#include "features/ai/presentation/ai_thinking.h"
#include "features/editor/application/editor_controller.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/editor_screen.h"
#include "features/layers/render/layer_image_cache.h"
#include "features/projects/data/project_repository_provider.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tessaro {
namespace replace_element_section_impl {
namespace {

// The colour goes into the label's palette as WindowText, the role QLabel draws its text with.
QLabel* sectionLine(const KvTextStyle& style, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setWordWrap(true);
    l->setFont(style.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, style.color);
    l->setPalette(pal);
    return l;
}

}  // namespace
}  // namespace replace_element_section_impl


ReplaceElementSection::ReplaceElementSection(tk::ProviderContainer& container, std::string projectId,
                                             std::string layerId, QWidget* parent)
    : QWidget(parent),
      container_(container),
      projectId_(std::move(projectId)),
      layerId_(std::move(layerId)),
      runner_(container, projectId_, [this] { refresh(); }) {
    setObjectName("replace-element");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const ProjectPtr p = container_.notifier(editorProvider(projectId_)).project();
    // The kind test has to come before the cast, which is unchecked and valid only for an image
    // layer.
    const LayerPtr layer = p ? p->layer(layerId_) : nullptr;
    if (!layer || layer->kind() != LayerKind::image || static_cast<const ImageLayer&>(*layer).shape()) {
        // Shape layers (and anything that is not a picture) have nothing to replace.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(0);
        // Leaves before body_ and the other widgets are made. The other methods test body_ and do
        // nothing in that case, so a new method that touches the widgets needs the same guard.
        return;
    }
    const L10n& l10n = L10n::of();
    // Made without a parent; it is handed to the KvSection once its content is complete.
    body_ = new QWidget();
    auto* col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(KvScale::ipx(8));
    hint_ = replace_element_section_impl::sectionLine(KvText::caption().withColor(KvColors::textMuted()), body_);
    col->addWidget(hint_);

    auto* row = new QHBoxLayout();
    row->setSpacing(KvScale::ipx(6));
    gallery_ = new KvButton({}, [this] { unawaited(fromGallery()); }, KvButtonKind::primary, body_);
    gallery_->setObjectName("replace-gallery");
    gallery_->setIcon(kvIcon("photo_library"));
    generate_ = new KvButton({}, [this] { togglePrompt(); }, KvButtonKind::secondary, body_);
    generate_->setObjectName("replace-generate");
    generate_->setIcon(kvIcon("auto_awesome"));
    library_ = new KvButton({}, [this] { unawaited(fromServer("library")); }, KvButtonKind::secondary, body_);
    library_->setObjectName("replace-library");
    library_->setIcon(kvIcon("bookmarks"));
    for (KvButton* b : {gallery_, generate_, library_}) {
        b->setCompact(true);
        b->setExpand(true);
        row->addWidget(b, 1);
    }
    col->addLayout(row);

    promptBox_ = new QWidget(body_);
    auto* pcol = new QVBoxLayout(promptBox_);
    pcol->setContentsMargins(0, 0, 0, 0);
    pcol->setSpacing(KvScale::ipx(6));
    prompt_ = new QLineEdit(promptBox_);
    prompt_->setObjectName("replace-prompt");
    prompt_->setFont(KvText::body().font());
    pcol->addWidget(prompt_);
    generateGo_ = new KvButton({}, [this] { unawaited(fromServer("magnific")); }, KvButtonKind::primary, promptBox_);
    generateGo_->setObjectName("replace-generate-go");
    generateGo_->setIcon(kvIcon("bolt"));
    generateGo_->setExpand(true);
    pcol->addWidget(generateGo_);
    col->addWidget(promptBox_);

    thinking_ = new AiThinking(std::nullopt, body_);
    col->addWidget(thinking_);
    errorLine_ = replace_element_section_impl::sectionLine(KvText::body().withColor(QColor::fromRgba(0xFFFF453A)), body_);
    errorLine_->setObjectName("replace-error");
    col->addWidget(errorLine_);

    outer->addWidget(new KvSection(l10n.replaceTitle(), body_, nullptr, this));
    // Last, because both calls touch widgets created throughout this constructor. The buttons were
    // made with empty labels and get their words here.
    retext();
    refresh();
}

ReplaceElementSection::~ReplaceElementSection() = default;

void ReplaceElementSection::retext() {
    if (!body_) return;
    const L10n& l10n = L10n::of();
    hint_->setText(l10n.replaceHint());
    gallery_->setLabel(l10n.replaceGallery());
    generate_->setLabel(l10n.replaceGenerate());
    library_->setLabel(l10n.replaceLibrary());
    prompt_->setPlaceholderText(l10n.replacePrompt());
    generateGo_->setLabel(l10n.replaceGenerateGo());
}

// A language change renews the fixed texts only; an error already on display keeps the wording it
// was set with.
void ReplaceElementSection::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) retext();
}

// The one place that turns the runner's state and promptOpen_ into widget state. It runs on the
// runner's notice and after the prompt is toggled, so it must stay safe to repeat.
void ReplaceElementSection::refresh() {
    if (!body_) return;
    const AiRunState& s = runner_.state();
    for (KvButton* b : {gallery_, generate_, library_, generateGo_}) b->setEnabled(!s.busy);
    promptBox_->setVisible(promptOpen_);
    thinking_->setVisible(s.busy);
    errorLine_->setVisible(s.error.has_value());
    errorLine_->setText(s.error.value_or(QString()));
}

void ReplaceElementSection::togglePrompt() {
    promptOpen_ = !promptOpen_;
    refresh();
    if (promptOpen_) prompt_->setFocus();
}

QCoro::Task<> ReplaceElementSection::fromServer(std::string source) {
    // The buttons are disabled while busy, but the state is tested again here so that a second run
    // cannot start over the first.
    if (runner_.state().busy || !body_) co_return;
    QPointer<ReplaceElementSection> self(this);
    // Everything the run needs is taken now: the section may be gone before it ends, and the
    // picture still lands in the project.
    AiRunner* runner = &runner_;
    tk::ProviderContainer* c = &container_;
    const std::string projectId = projectId_;
    const std::string layerId = layerId_;
    const std::string typed = json::trimmedAscii(prompt_->text().trimmed().toStdString());
    // Text typed as "  red car " is sent as "red car"; a blank field becomes nullopt and not an
    // empty prompt. The same value goes along for either source.
    const std::optional<std::string> prompt = typed.empty() ? std::nullopt : std::optional<std::string>(typed);
    // A coroutine lambda reads its captures from the closure object, not from its own frame, so
    // the action must stay alive until its task has finished.
    AiRunner::Action action = [self, runner, c, projectId, layerId, prompt, source]() -> QCoro::Task<> {
        // The service works on what it has when the sync fails.
        QCoro::Task<bool> syncing = runner->ensureSynced(false);
        // False ends the run before the service is asked, so nothing is changed.
        if (!co_await std::move(syncing)) co_return;
        const auto api = c->read(tessaroApiProvider);
        auto v2 = c->read(tessaroV2Provider);
        QCoro::Task<Json> asking = v2->replaceElement(projectId, layerId, prompt, source);
        const Json reply = co_await std::move(asking);
        auto repo = c->read(projectRepositoryProvider);
        // This and the next two callables are named locals, so they live in the coroutine's frame
        // for the whole time replacementOps() is awaited.
        std::function<QCoro::Task<std::string>()> folder = [repo, projectId]() -> QCoro::Task<std::string> {
            QCoro::Task<std::string> asking = repo->importMediaDir(projectId);
            co_return co_await std::move(asking);
        };
        // The address and path are taken by value, since references could dangle once the
        // coroutine is suspended.
        AiDownloader download = [api](std::string url, std::string path) -> QCoro::Task<> {
            QCoro::Task<> fetching = api->download(std::move(url), std::move(path));
            co_await std::move(fetching);
        };
        AiImageLoader load = [](std::string path) -> QCoro::Task<> {
            // A picture that cannot be decoded is still applied; the cache forgets it.
            try {
                auto loading = LayerImageCache::instance().load(path);
                co_await loading;
            } catch (const std::exception& e) {
                AppLog::write("replace: " + path + " could not be decoded (" + e.what() + ")");
            }
        };
        QCoro::Task<Json> patching = replacementOps(reply, folder, download, load);
        const Json ops = co_await std::move(patching);
        // Handed over even when empty, without a haptic.
        if (EditorController* ctl = AiRunner::ctlOf(*c, projectId)) ctl->applyAiOps(ops);
        // Reached only when the steps above did not throw, so a failed run leaves the prompt box
        // open with its text for another try.
        if (self) {
            self->promptOpen_ = false;
            self->refresh();
        }
    };
    QCoro::Task<> running = runner_.run(std::move(action));
    co_await std::move(running);
}

// Does not go through runner_.run(), as no service is involved. The ids are copied before the
// first wait, and after it the section is reached only through `self`.
QCoro::Task<> ReplaceElementSection::fromGallery() {
    if (runner_.state().busy || !body_) co_return;
    QPointer<ReplaceElementSection> self(this);
    tk::ProviderContainer& c = container_;
    const std::string projectId = projectId_;
    const std::string layerId = layerId_;
    QCoro::Task<std::vector<std::string>> picking = pickPaths(PickType::image, {}, this);
    const std::vector<std::string> picked = co_await std::move(picking);
    // Closing the picker without a choice changes nothing and shows no error.
    if (picked.empty()) co_return;
    try {
        auto repo = c.read(projectRepositoryProvider);
        // The layer will point at the project's own copy, so the picked file can later be moved or
        // deleted.
        QCoro::Task<std::string> copying = repo->importMedia(projectId, picked.front());
        const std::string copy = co_await std::move(copying);
        // Loaded before the layer is touched. Unlike the service route, a picture that fails to
        // load here ends in the catch below and the layer keeps its old one.
        auto loading = LayerImageCache::instance().load(copy);
        co_await loading;
        c.notifier(editorProvider(projectId))
            .updateLayer(layerId, [copy](const LayerPtr& l) { return galleryReplacedLayer(l, copy); });
    } catch (const std::exception& e) {
        // The layer stays as it was; the line says why.
        AppLog::write(std::string("replace: the picked file could not be copied (") + e.what() + ")");
        // current_exception() yields the error only while this handler is active, so the message
        // is made here, after checking that the section still exists.
        if (self) self->runner_.setError(v2ErrorMessage(std::current_exception()));
    }
}

}  // namespace tessaro
