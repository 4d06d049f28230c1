/*
 * Draws the page on which a video is asked for: prompt, kind, style, settings panel, preview and
 * action buttons. The model holds the state. Controls write into it, its changed callback runs
 * refresh(), and refresh() pushes the state back into the widgets. The six blocks are made once in
 * the constructor, and arrange() moves them between four layouts as the window changes, retiring
 * the old container after the blocks have left it. Once the model names a job to follow,
 * watchFollowed() listens to the generation list and feeds that job's progress back into the
 * model.
 */
#include "features/ai/presentation/generate_screen.h"

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "model/easing_curves.h"
#include "core/theme/kv_layout.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/glass.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_retire.h"
#include "core/ui/kv_tween.h"
#include "features/account/application/account_controller.h"
#include "features/ai/application/gen_views.h"
#include "features/ai/application/generations.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/data/video_styles.h"
#include "features/ai/domain/ai_errors.h"
#include "features/ai/presentation/ai_thinking.h"
#include "features/ai/presentation/gen_painters.h"
#include "features/ai/presentation/gen_settings_panel.h"
#include "features/ai/presentation/style_picker.h"
#include "features/captions/render/caption_fonts.h"
#include "core/ui/panel_controls.h"
#include "features/projects/application/projects_controller.h"
#include "core/prefs/key_value_store.h"
#include "core/prefs/prefs_controller.h"
#include "l10n/lang_labels.h"
#include "core/ui/settings_kit.h"
#include "features/shell/application/shell_navigation.h"
#include "features/shell/presentation/app_shell.h"
#include "l10n/l10n.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/router/router.h"
#include "toolkit/state/provider.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tessaro {

namespace generate_screen_impl {
namespace {

QString screenText(const std::string& s) { return QString::fromStdString(s); }

// Wraps the content in a frameless scroll area without visible bars. The scroll area takes
// ownership of the content, and the caller has to place the returned widget, which has no parent
// yet.
QScrollArea* scrollOf(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is stretched to the viewport, so a page that needs a maximum width has to set it
    // on an inner widget.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The ambient backdrop shows through the list.
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    content->setAttribute(Qt::WA_NoSystemBackground);
    scroll->setWidget(content);
    // After setWidget, which turns the fill on: the content paints no background of its own.
    content->setAutoFillBackground(false);
    return scroll;
}

// A 1-pixel divider in the hairline colour of the moment.
class ScreenDivider : public QWidget {
public:
    ScreenDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KvColors::stroke()); }
};

// Returns a widget without a parent; the layout it is added to takes it over.
QWidget* hairline() { return new ScreenDivider; }

}  // namespace

// The safe-zone overlay over the preview, clipped to its corners; the pointer passes through.
// Outside the unnamed namespace: the preview box, which has external linkage, holds one.
class SafeZoneOverlay : public QWidget {
public:
    explicit SafeZoneOverlay(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    // "none" paints nothing. "tiktok" and "reels" get their own label, and any other value is
    // labelled Shorts.
    std::string zone = "none";

protected:
    void paintEvent(QPaintEvent*) override {
        if (zone == "none") return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        // The radius matches the 18 given to the style preview and to the glass placeholder, so
        // the zone ends at the same rounded corners.
        clip.addRoundedRect(QRectF(rect()), KvScale::px(18), KvScale::px(18));
        p.setClipPath(clip);
        const QString label = zone == "tiktok" ? "TikTok" : zone == "reels" ? "Reels" : "Shorts";
        SafeZonePainter{zone, label}.paint(p, size());
    }
};

}  // namespace generate_screen_impl

using namespace generate_screen_impl;

// ---- prompt ----

class GenerateScreen::Prompt : public QPlainTextEdit {
public:
    // Run on Ctrl or Meta with Enter. The prompt does not check whether a run is under way; the
    // screen's handler does that.
    std::function<void()> onGo;
    Prompt() {
        setObjectName("gen-prompt");
        setPlaceholderText(L10n::of().generatePromptHint());
        setFrameShape(QFrame::NoFrame);
    }
    // Sets font, height limits and colours for the arrangement. The height is counted in text
    // lines plus padding: at a scale of 1 and a line spacing of 20 pixels, the wide form lies
    // between 8 * 20 + 28 = 188 and 10 * 20 + 28 = 228 pixels. The colours are baked into the
    // style sheet here, so they change only when this is called again.
    void setCompact(bool compact) {
        const KvTextStyle st = KvText::body().withSize(compact ? 16 : 17).withColor(KvColors::text());
        setFont(st.font());
        const double line = QFontMetricsF(st.font()).lineSpacing();
        const int pad = KvScale::ipx(14);
        setMinimumHeight(static_cast<int>(line * (compact ? 6 : 8)) + 2 * pad);
        setMaximumHeight(static_cast<int>(line * (compact ? 8 : 10)) + 2 * pad);
        // The first arg() call fills %1 to %3 in one pass, and the next two fill %4 and %5 in
        // turn, so the order of the calls matters. HexArgb keeps the alpha of translucent colours.
        setStyleSheet(QString("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; border-radius: %4px;"
                              " padding: %5px; }")
                          .arg(KvColors::surfaceHigh().name(QColor::HexArgb), KvColors::text().name(QColor::HexArgb),
                               KvColors::stroke().name(QColor::HexArgb))
                          .arg(KvScale::ipx(16))
                          .arg(pad / 2));
        // The sheet above names no colour for the placeholder text, so it goes through the
        // palette.
        QPalette pal = palette();
        pal.setColor(QPalette::PlaceholderText, KvColors::textFaint());
        setPalette(pal);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Qt reports the main Enter key and the one on the keypad as different keys; both count.
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        // The modifiers are tested by mask, so Ctrl+Shift+Enter also starts a run. The event ends
        // here and no line break is inserted; Enter without Ctrl or Meta falls through to the
        // editor.
        if (enter && (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            if (onGo) onGo();
            e->accept();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
};

// ---- preview with its caption ----

class GenerateScreen::PreviewBox : public QWidget {
public:
    explicit PreviewBox(GenerateScreen* screen) : screen_(screen) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(KvScale::ipx(8));
        frame_ = new QWidget;
        col->addWidget(frame_, 0, Qt::AlignHCenter);
        name_ = new SText({}, [] { return KvText::label().withWeight(600).withColor(KvColors::text()); });
        name_->setWrap(true);
        col->addWidget(name_);
        caption_ = new SText({}, [] { return KvText::caption().withColor(KvColors::textMuted()); });
        col->addWidget(caption_);
        overlay_ = new SafeZoneOverlay(frame_);
    }
    // Logical width of the preview before scaling, set by arrange() ahead of show(). It hides
    // QWidget::width() in this class.
    double width = 200;

    // Brings the frame in line with the style and settings. With a style it creates or updates the
    // preview, and without one it shows the waiting animation; whichever is not needed is retired.
    // It hides QWidget::show(), so the box itself is shown or hidden through setVisible().
    void show(const std::optional<VideoStyle>& style, const GenSettings& s, const QString& background) {
        const std::string format = s.previewFormat();
        const double r = formatRatio(format);
        const int w = KvScale::ipx(width);
        // The ratio is width over height: at a scale of 1, a width of 200 and a ratio of 0.5625
        // give 355.6, rounded to 356 pixels.
        const int h = static_cast<int>(std::lround(w / r));
        frame_->setFixedSize(w, h);
        // A narrow preview gets relatively larger captions: a width of 200 uses 1.8, a width of
        // 260 uses 1.4.
        const double captionScale = width >= 220 ? 1.4 : 1.8;
        if (style) {
            if (placeholder_) {
                kvRetire(placeholder_);
                placeholder_ = nullptr;
            }
            if (!preview_) {
                preview_ = new StylePreview({.style = *style, .background = background, .radius = 18, .format = format,
                                             .sampleLanguage = screenText(s.lang), .captionScale = captionScale},
                                            frame_);
                // A child added to a parent that is already on screen stays hidden until it is
                // shown.
                preview_->show();
                // The screen keeps a second pointer to the preview, which must be set and cleared
                // together with this one.
                screen_->preview_ = preview_;
            } else {
                preview_->setStyle(*style);
                preview_->setFormat(format);
                preview_->setSampleLanguage(screenText(s.lang));
                preview_->setCaptionScale(captionScale);
                preview_->setBackground(background);
            }
            // The frame has no layout. Preview, placeholder and overlay are each given the full
            // frame by hand so that they can lie on top of each other.
            preview_->setGeometry(0, 0, w, h);
        } else {
            if (preview_) {
                kvRetire(preview_);
                preview_ = nullptr;
                screen_->preview_ = nullptr;
            }
            if (!placeholder_) {
                auto* glass = new Glass(KvGlassLook{.radius = 18}, frame_);
                glass->setChild(new AiThinking);
                placeholder_ = glass;
                placeholder_->show();
            }
            placeholder_->setGeometry(0, 0, w, h);
        }
        overlay_->zone = s.safeZone;
        overlay_->setGeometry(0, 0, w, h);
        // A preview or placeholder created above is stacked over its older siblings, so the
        // overlay has to be lifted again after each change.
        overlay_->raise();
        overlay_->update();
        name_->setVisible(style.has_value());
        caption_->setVisible(style.has_value());
        if (style) {
            name_->setText(screenText(style->name(languageCodeOf(screenText(s.lang)).toStdString())));
            // This is the format as chosen, not the previewFormat() that shaped the frame. A
            // custom size is written out, such as "1080 × 1350".
            const QString format = s.format == "custom"
                                       ? QString::number(s.customW) + " × " + QString::number(s.customH)
                                       : screenText(s.format);
            caption_->setText(format + " · " + langShort(screenText(s.lang)) + " · " + QString::number(s.duration) + " s");
        }
    }

private:
    GenerateScreen* screen_;
    QWidget* frame_;
    // After the first show() exactly one of preview_ and placeholder_ is set; the other is null.
    StylePreview* preview_ = nullptr;
    QWidget* placeholder_ = nullptr;
    SafeZoneOverlay* overlay_;
    SText* name_;
    SText* caption_;
};

// ---- actions ----

class GenerateScreen::Actions : public QWidget {
public:
    // Creates all the rows at once; show() later decides which are visible. The screen pointer is
    // kept in the button callbacks, so the screen has to outlive these buttons.
    explicit Actions(GenerateScreen* screen) {
        const L10n& l = L10n::of();
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(KvScale::ipx(8));
        busyRow_ = new QWidget;
        auto* row = new QHBoxLayout(busyRow_);
        row->setContentsMargins(0, 0, 0, 0);
        thinking_ = new AiThinking;
        row->addWidget(thinking_, 1);
        col->addWidget(busyRow_);
        bar_ = new Bar;
        col->addWidget(bar_);
        hint_ = new SText(l.genBackgroundHint(), [] { return KvText::caption().withColor(KvColors::textMuted()); });
        hint_->setWrap(true);
        col->addWidget(hint_);
        // Only leaves the page; nothing here stops the job.
        continue_ = new KvButton(l.genContinueBackground(), [screen] { screen->router_.go("/"); }, KvButtonKind::secondary);
        continue_->setObjectName("gen-continue");
        continue_->setExpand(true);
        col->addWidget(continue_);
        go_ = new KvButton(l.generateGo(), [screen] { unawaited(screen->model_->go()); }, KvButtonKind::primary);
        go_->setObjectName("gen-go");
        go_->setExpand(true);
        col->addWidget(go_);
        info_ = new SText({}, [] { return KvText::caption().withColor(KvColors::textMuted()); });
        info_->setWrap(true);
        info_->setObjectName("gen-info");
        col->addWidget(info_);
        error_ = new SText({}, [] { return KvText::body().withColor(sDangerColor()); });
        error_->setWrap(true);
        error_->setObjectName("gen-error");
        col->addWidget(error_);
    }
    KvButton* go() const { return go_; }

    // Mirrors the model. While it is busy the go button gives way to the progress row and the bar.
    // The hint and the continue button need a followed job as well, so they stay hidden during the
    // steps before a job is known.
    void show(const GenerateScreenModel& m) {
        const L10n& l = L10n::of();
        busyRow_->setVisible(m.busy);
        bar_->setVisible(m.busy);
        go_->setVisible(!m.busy);
        const bool followed = m.busy && m.followedJob.has_value();
        hint_->setVisible(followed);
        continue_->setVisible(followed);
        if (m.busy) {
            // The label rounds the true progress, so 0.426 reads "43 %". Without a step label the
            // general working text stands in.
            thinking_->setLabel(m.stepLabel.value_or(l.aiWorking()) + "  " +
                                QString::number(std::lround(m.progress * 100)) + " %");
            // The bar never falls below 2 percent, so a run at progress 0 still shows a small mark
            // while the label says "0 %".
            bar_->to(std::clamp(m.progress, 0.02, 1.0));
        }
        info_->setVisible(m.info.has_value());
        info_->setText(m.info.value_or(QString()));
        error_->setVisible(m.error.has_value());
        error_->setText(m.error.value_or(QString()));
    }

private:
    class Bar : public QWidget {
    public:
        // Starts at the same 0.02 that show() uses as its lower limit. Each animation step only
        // asks for a repaint, and paintEvent() reads the current value from the tween.
        Bar() : tween_(0.02, 400, KvCurves::easeOutCubic, [this](double) { update(); }) {
            setFixedHeight(KvScale::ipx(6));
        }
        void to(double v) { tween_.animateTo(v); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            // Half the height as radius gives round ends. At 300 by 6 pixels the smallest fill,
            // 0.02, is 6 pixels wide and so appears as a dot.
            const double r = height() / 2.0;
            QColor track = KvColors::text();
            track.setAlphaF(0.12f);
            p.setPen(Qt::NoPen);
            p.setBrush(track);
            p.drawRoundedRect(QRectF(rect()), r, r);
            p.setBrush(KvColors::text());
            p.drawRoundedRect(QRectF(0, 0, width() * tween_.value(), height()), r, r);
        }

    private:
        KvTween tween_;
    };
    QWidget* busyRow_;
    AiThinking* thinking_;
    Bar* bar_;
    SText* hint_;
    KvButton* continue_;
    KvButton* go_;
    SText* info_;
    SText* error_;
};

// ---- screen ----

GenerateScreen::GenerateScreen(tk::ProviderContainer& container, tk::Router& router, QWidget* parent)
    : QWidget(parent), container_(container), router_(router) {
    setObjectName("generate-screen");
    auto v2 = container_.read(tessaroV2Provider);
    // The model reaches the application only through these callbacks. Most of them capture the
    // screen, which owns the model, so the model must be gone before the screen is; the destructor
    // sees to that.
    GenerateDeps deps;
    // The service object can be empty, in which case the model is told that no service is
    // available.
    deps.serviceAvailable = v2 && v2->api().services().hasApi();
    deps.signedIn = [this] { return container_.read(accountProvider).signedIn(); };
    deps.signIn = [this]() -> QCoro::Task<bool> { return container_.notifier(accountProvider).signInWeb(); };
    deps.voices = [v2](std::string lang) -> QCoro::Task<Json> { return v2->voices(std::move(lang)); };
    // Hands back only the job's id. Its later progress does not come through this call but through
    // the list that watchFollowed() listens to.
    deps.start = [this](Json body) -> QCoro::Task<std::string> {
        auto& jobs = container_.notifier(generationsProvider);
        QCoro::Task<Generation> started = jobs.start(std::move(body));
        const Generation g = co_await std::move(started);
        co_return g.job;
    };
    deps.reportClientError = [this](std::string where, std::exception_ptr e, std::string stack) {
        container_.notifier(generationsProvider).reportClientError(std::move(where), e, std::move(stack));
    };
    deps.markSeen = [this](const std::string& job) { container_.notifier(generationsProvider).markSeen(job); };
    deps.clearEvent = [this] { container_.notifier(genEventProvider).setState(nullptr); };
    deps.openEditor = [this](const std::string& id) { router_.go("/editor/" + id); };
    // Reads the key-value store directly, so the prefix has to be put before the key by hand.
    // Writing goes through the preferences notifier instead.
    deps.readStored = []() -> std::optional<std::string> {
        return KeyValueStore::shared()->getString(std::string(kPrefPrefix) + std::string(prefs::genLast.key));
    };
    deps.writeStored = [this](const std::string& text) { container_.notifier(prefsProvider).set(prefs::genLast, text); };
    deps.brandKit = [this] { return brandKit(); };
    // The model may call this before the page is complete; refresh() returns early until the model
    // and the panel host exist.
    deps.changed = [this] { refresh(); };
    // The starting settings come from the general format, the AI language preference and the
    // locale of the interface. They apply until restore() runs at the end of the constructor.
    model_ = std::make_unique<GenerateScreenModel>(
        std::move(deps), initialGenSettings(readPref(container_, prefs::generalFormat), readPref(container_, prefs::langAi),
                                            L10n::of().localeName));

    const L10n& l = L10n::of();
    prompt_ = new Prompt;
    // The go button is hidden while the model is busy, but the keyboard shortcut is not, so the
    // check is made here.
    static_cast<Prompt*>(prompt_)->onGo = [this] {
        if (!model_->busy) unawaited(model_->go());
    };
    // The model's text follows each edit without a call to changed(), so typing does not refresh
    // the whole page from here.
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] { model_->prompt = prompt_->toPlainText(); });

    auto* kinds = new KvChoiceRow<std::string>(
        {"motion", "ugc", "edit"}, model_->kind,
        {.label = [](const std::string& k) {
             const L10n& l = L10n::of();
             return k == "ugc" ? l.generateKindUgc() : k == "edit" ? l.generateKindEdit() : l.generateKindMotion();
         },
         .onChanged = [this](const std::string& k) {
             model_->kind = k;
             model_->changed();
         },
         .leading = {},
         .tooltip = {}});
    kinds->setObjectName("gen-kind");
    kinds_ = kinds;
    kind_ = new KvSection(l.generateKind(), kinds);
    styleHost_ = new QWidget;
    auto* styleCol = new QVBoxLayout(styleHost_);
    styleCol->setContentsMargins(0, 0, 0, 0);
    styleSection_ = new KvSection(l.generateStyle(), styleHost_);
    panelHost_ = new QWidget;
    auto* panelCol = new QVBoxLayout(panelHost_);
    panelCol->setContentsMargins(0, 0, 0, 0);
    previewBox_ = new PreviewBox(this);
    actions_ = new Actions(this);
    go_ = actions_->go();
    // Until arrange() places them, the blocks belong to the screen, so none is left without an
    // owner.
    for (QWidget* w : std::initializer_list<QWidget*>{prompt_, kind_, styleSection_, panelHost_, previewBox_, actions_})
        w->setParent(this);

    // The newest project list can bring another preview background, which refresh() reads again.
    subs_.push_back(container_.listen(projectsProvider, [this](const auto&, const auto&) { refresh(); }));
    const tk::Future<VideoStyleList> styles = container_.read(videoStylesProvider);
    // The styles may arrive after the page has been closed. The guarded pointer turns null then,
    // and the callback does nothing.
    QPointer<GenerateScreen> self(this);
    styles.onComplete([self, styles] {
        if (!self) return;
        // result() throws if loading failed. The message is kept, and rebuildStyles() shows it in
        // place of the picker.
        try {
            self->styles_ = styles.result();
        } catch (const std::exception&) {
            self->stylesError_ = v2ErrorMessage(std::current_exception());
        }
        self->rebuildStyles();
        self->refresh();
    });
    // The order matters. The style area and the first layout are built from the starting settings,
    // and restore() follows. If it raises restoreCount, the final refresh() notices the difference
    // and rebuilds the panel and the styles from the restored settings.
    rebuildStyles();
    arrange(true);
    model_->restore();
    refresh();
}

// Listeners are dropped first so that no late update reaches a half-destroyed screen. The model
// goes next, while the container and the other members its callbacks use are still alive. The
// child widgets are deleted afterwards by the base class.
GenerateScreen::~GenerateScreen() {
    followSub_ = {};
    subs_.clear();
    // The model saves a pending change as it goes.
    model_.reset();
}

// Compact wins over any width. With a sidebar, 900 gives columns and 800 gives a row; without one,
// 900 is still a row. Below 640 it is a single column. Widths are logical.
GenerateScreen::Arrangement GenerateScreen::arrangementFor(bool compact, bool sidebar, double width) {
    if (compact) return Arrangement::compact;
    if (sidebar && width >= 880) return Arrangement::columns;
    return width >= 640 ? Arrangement::row : Arrangement::column;
}

// Returns nothing while the styles load, after a failure or for an empty list. If the model's id
// matches no style, the first one stands in, but the model's id is left as it is.
std::optional<VideoStyle> GenerateScreen::selectedStyle() const {
    if (!styles_ || styles_->empty()) return std::nullopt;
    for (const VideoStyle& s : *styles_)
        if (s.id() == model_->styleId) return s;
    return styles_->front();
}

// Uses the thumbnail of the first project in the list. The result is empty while the list loads,
// when there are no projects or when that project has no thumbnail.
QString GenerateScreen::backgroundImage() const {
    const ProjectsState& projects = container_.read(projectsProvider);
    if (projects.isLoading() || projects.list().empty()) return {};
    const auto& thumb = projects.list().front()->thumbnailPath();
    return thumb ? screenText(*thumb) : QString();
}

// The first project in list order whose brand is not empty supplies the kit, paired with the
// project's name. Both the model and the settings panel use this choice.
std::optional<std::pair<BrandSpec, std::string>> GenerateScreen::brandKit() const {
    const ProjectsState& projects = container_.read(projectsProvider);
    for (const ProjectPtr& p : projects.list())
        if (p->brand() && !p->brand()->isEmpty()) return std::make_pair(*p->brand(), p->name());
    return std::nullopt;
}

// Replaces the panel instead of updating it, because its controls are built from the settings at
// creation. Nothing is carried over from the old panel, including which sections were open. The
// restore count and voices are noted at the end so that refresh() can tell when the panel is out
// of date.
void GenerateScreen::rebuildPanel() {
    if (panel_) kvRetire(panel_);
    const auto kit = brandKit();
    // The panel edits the model's settings in place through a reference. It scrolls by itself only
    // in the columns layout, where its card stands outside a scroll area; in the other layouts the
    // whole page scrolls.
    panel_ = new GenSettingsPanel(model_->settings(),
                                  {.onChanged = [this] { model_->panelChanged(); },
                                   .voices = model_->voices,
                                   .reloadVoices = [this] { unawaited(model_->loadVoices()); },
                                   .brand = kit ? std::optional<BrandSpec>(kit->first) : std::nullopt,
                                   .brandProject = kit ? std::optional<QString>(screenText(kit->second)) : std::nullopt,
                                   .scrolls = arrangement_ == Arrangement::columns});
    panel_->setObjectName(QString("gen-panel-%1").arg(model_->restoreCount));
    panelHost_->layout()->addWidget(panel_);
    shownRestore_ = model_->restoreCount;
    shownVoices_ = model_->voices;
}

// Fills the style area for one of three states: the picker once the styles are there, the error
// text if loading failed, otherwise a waiting animation.
void GenerateScreen::rebuildStyles() {
    auto* col = static_cast<QVBoxLayout*>(styleHost_->layout());
    // takeAt() hands over the layout item but not its widget, so the item is deleted and the
    // widget retired separately. The picker is skipped here because it is retired just below,
    // where its pointer is cleared too.
    while (QLayoutItem* item = col->takeAt(0)) {
        if (QWidget* w = item->widget(); w && w != picker_) kvRetire(w);
        delete item;
    }
    if (picker_) {
        kvRetire(picker_);
        picker_ = nullptr;
    }
    const double pickerHeight = arrangement_ == Arrangement::compact ? 236 : 250;
    if (styles_) {
        picker_ = new StylePicker({.styles = *styles_,
                                   .selectedId = selectedStyle() ? std::optional(selectedStyle()->id()) : std::nullopt,
                                   .onPick = [this](const VideoStyle& s) {
                                       model_->styleId = s.id();
                                       model_->changed();
                                   },
                                   .format = model_->settings().previewFormat(),
                                   .sampleLanguage = screenText(model_->settings().lang),
                                   .background = backgroundImage(),
                                   .height = pickerHeight});
        col->addWidget(picker_);
    } else if (stylesError_) {
        auto* t = new SText(*stylesError_, [] { return KvText::body().withColor(KvColors::textMuted()); });
        t->setWrap(true);
        col->addWidget(t);
    } else {
        auto* box = new QWidget;
        // Reserves about the room the picker will take, 250 + 30 = 280 logical pixels outside the
        // compact layout, so the page moves less when the styles arrive.
        box->setFixedHeight(KvScale::ipx(pickerHeight + 30));
        auto* c = new QVBoxLayout(box);
        c->addWidget(new AiThinking, 0, Qt::AlignCenter);
        col->addWidget(box);
    }
}

ShellMode GenerateScreen::shellMode() const {
    // The shell this page sits in knows its layout better than the window's width does.
    if (kvLayout(this) == KvLayout::compact) return ShellMode::none;
    // Looks for the nearest enclosing shell. There may be none yet when the constructor asks; the
    // general answer below then applies, and a later resize asks again.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* shell = dynamic_cast<AppShell*>(w)) return shell->layoutMode();
    return shellModeOf(this);
}

// Works in two stages. Sizes that depend on the window are applied on each call; the containers
// are rebuilt only when the arrangement differs, on the first call or when forced. An ordinary
// resize therefore leaves the panel and its open sections alone.
void GenerateScreen::arrange(bool force) {
    const ShellMode mode = shellMode();
    // Before the widget has a size, 1200 by 800 is assumed. Thresholds and sizes below are in
    // logical pixels.
    const double W = KvScale::toLogical(width() > 0 ? width() : 1200);
    const double H = KvScale::toLogical(height() > 0 ? height() : 800);
    const Arrangement next = arrangementFor(mode == ShellMode::none, mode == ShellMode::sidebar, W);
    const bool changed = next != arrangement_ || !arranged_;
    arrangement_ = next;
    arranged_ = true;
    const std::optional<VideoStyle> style = selectedStyle();
    const double ratio = formatRatio(model_->settings().previewFormat());
    // Sizes that follow the window without a new arrangement.
    double pickerH = 250;
    switch (arrangement_) {
        case Arrangement::compact: pickerH = 236; break;
        case Arrangement::columns: {
            // For a window of 1300 by 800, the picker is 352 high, the card width P is 351 and the
            // height limit C for the preview is 200.
            pickerH = std::clamp(0.44 * H, 220.0, 400.0);
            const double P = std::clamp(0.27 * W, 320.0, 372.0);
            const double C = std::clamp(0.25 * H, 130.0, 230.0);
            // The preview is limited by both the card and the height C. With P = 351 and C = 200,
            // a ratio of 0.5625 gives 112.5, while 16:9 would need 355.6 and is cut to 351 - 28 =
            // 323. The 28 are the card's two side margins of 14.
            previewBox_->width = std::min(P - 28, C * ratio);
            break;
        }
        case Arrangement::row:
            pickerH = 250;
            // Square and landscape formats get more width, as they need less height.
            previewBox_->width = ratio >= 1 ? 260 : 200;
            break;
        case Arrangement::column:
            pickerH = 220;
            previewBox_->width = ratio >= 1 ? 280 : 180;
            break;
    }
    if (picker_) picker_->setCardHeight(pickerH);
    previewBox_->show(style, model_->settings(), backgroundImage());
    if (!changed && !force) return;

    // Take the blocks out of the old containers before those go.
    for (QWidget* w : std::initializer_list<QWidget*>{prompt_, kind_, styleSection_, panelHost_, previewBox_, actions_})
        w->setParent(this);
    if (root_) kvRetire(root_);
    // The choice row, style area and actions move as they are, but the prompt changes its font and
    // height with the layout.
    static_cast<Prompt*>(prompt_)->setCompact(arrangement_ == Arrangement::compact);
    // Has to come after arrangement_ is set, since that decides whether the panel scrolls by
    // itself.
    rebuildPanel();
    const L10n& l = L10n::of();
    const int side = KvScale::ipx(W >= 1000 ? 28 : 20);
    const int top = KvScale::ipx(mode == ShellMode::sidebar ? 28 : 12);
    const int bottom = KvScale::ipx(28);
    // Called once in the branches that use it, so no unused title is created. With a top bar, a
    // small spacer takes the title's place.
    auto titleBlock = [&]() -> QWidget* {
        if (mode == ShellMode::topBar) {
            auto* spacer = new QWidget;
            spacer->setFixedHeight(KvScale::ipx(6));
            return spacer;
        }
        return new SText(l.generateTitle(), [] { return KvText::display().withColor(KvColors::text()); });
    };
    auto* root = new QWidget(this);
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    // The compact layout has no preview; the box then stays a hidden child of the screen.
    previewBox_->setVisible(arrangement_ != Arrangement::compact);
    const int gap = KvScale::ipx(16);
    if (arrangement_ == Arrangement::compact) {
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(KvScale::ipx(20), KvScale::ipx(38), KvScale::ipx(20), KvScale::ipx(28));
        col->setSpacing(gap);
        auto* header = new QWidget;
        auto* hr = new QHBoxLayout(header);
        hr->setContentsMargins(0, 0, 0, 0);
        hr->setSpacing(KvScale::ipx(12));
        // Goes back if there is a page to return to, otherwise home. The cast drops the result of
        // pop() so that both branches of the conditional have the same type.
        auto* back = new KvIconButton(kvIcon("arrow_back"), [this] { router_.canPop() ? (void)router_.pop() : router_.go("/"); },
                                      38, true);
        back->setObjectName("gen-back");
        hr->addWidget(back);
        hr->addWidget(new SText(l.generateTitle(), [] { return KvText::title().withColor(KvColors::text()); }), 1);
        col->addWidget(header);
        // The layout already adds its own gap of 16, so only the rest is added: 16 + 4 = 20 pixels
        // at a scale of 1.
        col->addSpacing(KvScale::ipx(20) - gap);
        for (QWidget* w : std::initializer_list<QWidget*>{prompt_, kind_, styleSection_, panelHost_, actions_})
            col->addWidget(w);
        col->addStretch(1);
        content->setMaximumWidth(KvScale::ipx(680));
        // The scroll area stretches its direct content, so this outer widget takes the stretching
        // and the content inside keeps its maximum width, centred.
        auto* centre = new QWidget;
        auto* ch = new QHBoxLayout(centre);
        ch->setContentsMargins(0, 0, 0, 0);
        ch->addWidget(content, 1, Qt::AlignHCenter);
        rootLayout->addWidget(scrollOf(centre));
    } else if (arrangement_ == Arrangement::columns) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(side, top, side, bottom);
        row->setSpacing(KvScale::ipx(20));
        auto* left = new QWidget;
        auto* lc = new QVBoxLayout(left);
        lc->setContentsMargins(0, 0, 0, 0);
        lc->setSpacing(gap);
        lc->addWidget(titleBlock());
        for (QWidget* w : std::initializer_list<QWidget*>{prompt_, kind_, styleSection_}) lc->addWidget(w);
        lc->addStretch(1);
        // Only the left side scrolls, and the card beside it stays in place.
        row->addWidget(scrollOf(left), 1);
        auto* card = new Glass(KvGlassLook{.radius = 22});
        card->setObjectName("gen-card");
        auto* inner = new QWidget;
        auto* ic = new QVBoxLayout(inner);
        ic->setContentsMargins(KvScale::ipx(14), KvScale::ipx(14), KvScale::ipx(14), KvScale::ipx(14));
        ic->setSpacing(KvScale::ipx(12));
        ic->addWidget(previewBox_);
        ic->addWidget(hairline());
        // The panel takes the spare height of the card, which keeps the actions at the bottom
        // edge.
        ic->addWidget(panelHost_, 1);
        ic->addWidget(hairline());
        ic->addWidget(actions_);
        card->setChild(inner);
        const double P = std::clamp(0.27 * W, 320.0, 372.0);
        card->setFixedWidth(KvScale::ipx(P));
        row->addWidget(card);
        rootLayout->addLayout(row);
    } else {
        auto* content = new QWidget;
        auto* col = new QVBoxLayout(content);
        col->setContentsMargins(side, top, side, bottom);
        col->setSpacing(gap);
        col->addWidget(titleBlock());
        for (QWidget* w : std::initializer_list<QWidget*>{prompt_, kind_, styleSection_}) col->addWidget(w);
        auto* card = new Glass(KvGlassLook{.radius = 22});
        card->setObjectName("gen-card");
        auto* inner = new QWidget;
        const int pad = KvScale::ipx(16);
        // The row puts the preview beside the panel and the actions; the single column stacks the
        // three. Both sit in one card that scrolls with the page.
        if (arrangement_ == Arrangement::row) {
            auto* r = new QHBoxLayout(inner);
            r->setContentsMargins(pad, pad, pad, pad);
            r->setSpacing(KvScale::ipx(20));
            auto* pcol = new QWidget;
            auto* pc = new QVBoxLayout(pcol);
            pc->setContentsMargins(0, 0, 0, 0);
            pc->addWidget(previewBox_);
            pc->addStretch(1);
            pcol->setFixedWidth(KvScale::ipx(previewBox_->width));
            r->addWidget(pcol);
            auto* rest = new QWidget;
            auto* rc = new QVBoxLayout(rest);
            rc->setContentsMargins(0, 0, 0, 0);
            rc->setSpacing(KvScale::ipx(12));
            rc->addWidget(panelHost_);
            rc->addWidget(actions_);
            rc->addStretch(1);
            r->addWidget(rest, 1);
        } else {
            auto* c = new QVBoxLayout(inner);
            c->setContentsMargins(pad, pad, pad, pad);
            c->setSpacing(KvScale::ipx(12));
            c->addWidget(previewBox_, 0, Qt::AlignHCenter);
            c->addWidget(panelHost_);
            c->addWidget(actions_);
        }
        card->setChild(inner);
        col->addWidget(card);
        col->addStretch(1);
        rootLayout->addWidget(scrollOf(content));
    }
    root_ = root;
    // The root is in no layout of the screen, so its size is set by hand here and again in
    // resizeEvent().
    root_->setGeometry(rect());
    root_->show();
    // Qt can leave a widget hidden after a change of parent, so the moved blocks are shown
    // explicitly. The preview box is not in this list because its visibility depends on the
    // arrangement.
    for (QWidget* w : std::initializer_list<QWidget*>{prompt_, kind_, styleSection_, panelHost_, actions_}) w->show();
    if (picker_) picker_->setCardHeight(pickerH);
    previewBox_->show(style, model_->settings(), backgroundImage());
}

// Keeps one subscription for the job the model follows and does nothing while that job stays the
// same. A new job replaces the subscription, and having no job ends it.
void GenerateScreen::watchFollowed() {
    if (followed_ == model_->followedJob) return;
    // Set before listening: follow() can lead through the model's changed callback to refresh()
    // and back here, and the nested call then returns at once.
    followed_ = model_->followedJob;
    followSub_ = {};
    if (!followed_) return;
    const std::string job = *followed_;
    // The last status, progress and step passed on. It is shared with the callback so that it
    // survives from one list update to the next.
    auto last = std::make_shared<std::optional<std::tuple<GenStatus, double, std::optional<std::string>>>>();
    followSub_ = container_.listen(
        generationsProvider,
        [this, job, last](const GenerationList&, const GenerationList& next) {
            if (!next) return;
            for (const Generation& g : *next) {
                if (g.job != job) continue;
                const auto now = std::make_tuple(g.status, g.progress, g.step);
                // The list also changes for other jobs. If this one still has the same status,
                // progress 0.4 and step, the update is dropped and the model is not called again.
                if (*last == now) return;
                *last = now;
                model_->follow(g);
                return;
            }
        },
        true);
}

// Pushes the model's state into the widgets. It can run while the page is still being built, and
// during destruction once the model pointer is cleared, so it returns early without a model or a
// panel host.
void GenerateScreen::refresh() {
    if (!model_ || !panelHost_) return;
    // A higher restore count means the settings were replaced as a whole, so the panel and the
    // picker are built anew. This comes before the voice check: rebuildPanel() notes the voices it
    // has shown, which avoids passing them twice.
    if (shownRestore_ != model_->restoreCount && arranged_) {
        rebuildPanel();
        rebuildStyles();
    }
    if (panel_ && shownVoices_ != model_->voices) {
        shownVoices_ = model_->voices;
        panel_->setVoices(model_->voices);
    }
    // kinds_ is stored under a more general type, so this cast has to match the row made in the
    // constructor.
    static_cast<KvChoiceRow<std::string>*>(kinds_)->setSelected(model_->kind);
    if (picker_) {
        const auto style = selectedStyle();
        picker_->setSelectedId(style ? std::optional(style->id()) : std::nullopt);
        picker_->setFormat(model_->settings().previewFormat());
        picker_->setSampleLanguage(screenText(model_->settings().lang));
        picker_->setBackground(backgroundImage());
    }
    if (arranged_) previewBox_->show(selectedStyle(), model_->settings(), backgroundImage());
    actions_->show(*model_);
    // Comes last, after the widgets show the current state, because starting to follow a job can
    // change the model again.
    watchFollowed();
}

// arrange() may put a new root in place or keep the old one; either way the root is then fitted to
// the new size.
void GenerateScreen::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    arrange();
    if (root_) root_->setGeometry(rect());
}


}  // namespace tessaro
