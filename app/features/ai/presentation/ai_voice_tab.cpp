/*
 * Lists the voices for one content language, plays their samples and starts the voice-over job.
 * The state sits in lang_, voices_, selected_ and playing_: load() fills voices_, rebuildVoices()
 * turns it into rows, refreshRows() passes the choice and the playing sample to the rows, and
 * refresh() decides which widgets show. Listing and generating go through the same runner, so a
 * list request can be turned away while a job runs. reloadVoices_ then remembers it, and
 * stateChanged() repeats it when the runner is idle.
 */
#include "features/ai/presentation/ai_voice_tab.h"

#include "core/ui/kv_press_proxy.h"
#include "core/ui/kv_access.h"
#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_choice_row.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_pressable.h"
#include "features/account/data/tessaro_api.h"
#include "features/ai/application/ai_tab_logic.h"
#include "features/account/data/tessaro_v2.h"
#include "features/ai/domain/ai_errors.h"
#include "features/ai/presentation/ai_thinking.h"
#include "features/editor/application/editor_controller.h"
#include "features/projects/data/project_repository_provider.h"
#include "l10n/lang_labels.h"
#include "core/ui/lang_flag.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

#include <QDateTime>
#include <filesystem>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tessaro {

namespace ai_voice_tab_impl {
namespace {

constexpr int kListMaxHeight = 230;
constexpr int kPlaySide = 34;

}  // namespace

// The round play button of a voice row: yellow with a stop icon while its sample plays. Outside
// the unnamed namespace because AiVoiceRow, which has external linkage, holds one.
class PlayDot : public KvPressable {
public:
    explicit PlayDot(QWidget* parent) : KvPressable(parent) {
        setFixedSize(kPlaySide, kPlaySide);
        setAccessibleName(L10n::of().voiceListen());
        setToolTip(L10n::of().voiceListen());
    }
    void setPlaying(bool playing) {
        // Changes the look alone; the sound itself is handled by AiVoiceTab::play().
        playing_ = playing;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(playing_ ? QColor::fromRgba(0xFFFFD60A) : QColor(Qt::white));
        // The half-pixel inset keeps the smoothed edge of the circle inside the widget, where it
        // is not cut off.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // Half of 34 gives a 17 pixel icon, placed (34 - 17) / 2 = 8.5 pixels from each side.
        const double icon = kPlaySide * 0.5;
        kvPaintIcon(p, kvIcon(playing_ ? "stop" : "play_arrow"),
                    QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), Qt::black);
    }

private:
    bool playing_ = false;
};

}  // namespace ai_voice_tab_impl

using namespace ai_voice_tab_impl;

// One voice: play button, name, caption; tapping the row selects it (the look follows in 140 ms).
class AiVoiceRow : public QWidget, public KvPaintedPieces {
public:
    AiVoiceRow(const Json& voice, std::function<void()> onSelect, std::function<void()> onPlay, QWidget* parent)
        : QWidget(parent), voice_(voice), onSelect_(std::move(onSelect)), anim_(new QVariantAnimation(this)) {
        setObjectName(QString::fromStdString("ai-voice-" + voice.value("id", std::string())));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 12, 8);
        row->setSpacing(10);
        dot_ = new PlayDot(this);
        dot_->setObjectName("ai-voice-play");
        dot_->setOnTap(std::move(onPlay));
        row->addWidget(dot_);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        // A missing name, or one that is not a string, leaves the title empty instead of throwing
        // on the conversion.
        const std::string name = voice.is_object() && voice.value("name", Json()).is_string() ? voice["name"].get<std::string>() : "";
        auto* title = kvStyledLabel(QString::fromStdString(name), KvText::headline().withSize(14).withColor(KvColors::text()), this);
        texts->addWidget(title);
        caption_ = kvStyledLabel({}, KvText::caption().withColor(KvColors::textMuted()), this);
        // With the Ignored policy a long caption does not force the row wider. The label takes the
        // width it is given and resizeEvent() shortens the text to fit.
        caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        fullCaption_ = aiVoiceCaption(L10n::of(), voice);
        caption_->setText(fullCaption_);
        texts->addWidget(caption_);
        row->addLayout(texts, 1);
        row->addSpacing(20);
        anim_->setDuration(140);
        // look_ runs from 0 (plain) to 1 (selected), and paintEvent() derives fill, outline and
        // check mark from it.
        connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            look_ = v.toDouble();
            update();
        });
        setCursor(Qt::PointingHandCursor);
        // Describes the row as a radio button to accessibility tools. The checked state is read
        // from selected_, which changes at once, not from look_, which lags behind during the
        // fade.
        kvMakePressable(this, {.press =
                                   [this] {
                                       // Calls a copy, so the function object stays alive even if
                                       // the call leads to this row being destroyed.
                                       if (auto fn = onSelect_) fn();
                                   },
                               .name = [name] { return QString::fromStdString(name); },
                               .checked = [this] { return std::optional<bool>(selected_); },
                               .role = QAccessible::RadioButton,
                               .ringRadius = 12});
    }
    std::string id() const { return voice_.value("id", std::string()); }
    std::vector<KvPiece> actingPieces() const override { return {{objectName(), QRectF(rect())}}; }
    const Json& voice() const { return voice_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected, bool animate) {
        // refreshRows() calls this on every row with animate set, so an unchanged row returns here
        // and a fade in progress is not restarted. Without animate, a row caught in mid-fade still
        // goes on to snap to its final look.
        if (selected == selected_ && (animate || look_ == (selected ? 1.0 : 0.0))) return;
        selected_ = selected;
        anim_->stop();
        // A row that is not visible has no fade to show, so it takes the final look at once.
        if (!animate || !isVisible()) {
            look_ = selected ? 1 : 0;
            update();
            return;
        }
        // Starts from the current look, not from an end point: a row deselected at 0.6 fades from
        // 0.6 to 0 without a jump.
        anim_->setStartValue(look_);
        anim_->setEndValue(selected ? 1.0 : 0.0);
        anim_->start();
    }
    void setPlaying(bool playing) { dot_->setPlaying(playing); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The fill's opacity goes from 0.05 when plain to 0.12 when selected; halfway through the
        // fade it is 0.085.
        p.setBrush(kvWithAlpha(KvColors::text(), 0.05 + 0.07 * look_));
        p.setPen(look_ > 0 ? QPen(kvWithAlpha(Qt::white, look_), 1.2) : Qt::NoPen);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 12, 12);
        if (look_ > 0) {
            const double s = 16;
            kvPaintIcon(p, kvIcon("check"), QRectF(width() - s - 10, (height() - s) / 2, s, s), kvWithAlpha(Qt::white, look_));
        }
    }
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        const QFontMetrics fm(caption_->font());
        // Shortens from the full caption, not from the label's present text, so the words cut in a
        // narrow row come back when it widens.
        caption_->setText(fm.elidedText(fullCaption_, Qt::ElideRight, std::max(0, caption_->width())));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts on release and only inside the row, so a press dragged off the row selects nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onSelect_) onSelect_();
    }

private:
    Json voice_;
    std::function<void()> onSelect_;
    QVariantAnimation* anim_;
    PlayDot* dot_ = nullptr;
    QLabel* caption_ = nullptr;
    QString fullCaption_;
    bool selected_ = false;
    double look_ = 0;
};

// Returns the stored function by reference, so assigning to the result replaces the source for
// tabs created afterwards. Each tab asks it once, in its constructor, where an empty function
// counts as an empty list of locales.
std::function<QStringList()>& aiPreferredLocales() {
    static std::function<QStringList()> f = [] { return QLocale::system().uiLanguages(); };
    return f;
}

AiVoiceTab::AiVoiceTab(AiTabEnv env, QWidget* parent) : AiCtx(std::move(env), parent) {
    setObjectName("ai-voice");
    lang_ = contentLangOf(L10n::of().localeName.toStdString(), aiPreferredLocales() ? aiPreferredLocales()() : QStringList());
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(10);
    rebuildLangs();

    listLoading_ = new AiThinking(std::nullopt, this);
    col_->addWidget(listLoading_);
    none_ = kvStyledLabel(L10n::of().voiceNone(), KvText::caption().withColor(KvColors::textMuted()), this);
    none_->setObjectName("ai-voice-none");
    none_->setWordWrap(true);
    col_->addWidget(none_);
    list_ = new QScrollArea(this);
    list_->setObjectName("ai-voice-list");
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    listBody_ = new QWidget(list_);
    auto* rows = new QVBoxLayout(listBody_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    list_->setWidget(listBody_);
    col_->addWidget(list_);

    field_ = new QPlainTextEdit(this);
    field_->setObjectName("ai-voice-text");
    field_->setPlaceholderText(L10n::of().voiceTextHint());
    aiStyleField(field_);
    // The Tab key moves on to the next widget instead of typing a tab character, so keyboard users
    // can leave the field.
    field_->setTabChangesFocus(true);
    {
        const QFontMetrics fm(field_->font());
        // Room for the document margin above and below plus 10 pixels. With a line spacing of 16
        // and a margin of 4 this is 18, so the field may be 50 (two lines) to 98 (five lines)
        // pixels high.
        const int pad = 2 * static_cast<int>(field_->document()->documentMargin()) + 10;
        field_->setMinimumHeight(2 * fm.lineSpacing() + pad);
        field_->setMaximumHeight(5 * fm.lineSpacing() + pad);
    }
    col_->addWidget(field_);

    QPointer<AiVoiceTab> self(this);
    generate_ = new KvButton(L10n::of().voiceGenerate(), [self] {
        if (self) self->generate();
    }, KvButtonKind::primary, this);
    generate_->setObjectName("ai-voice-generate");
    generate_->setIcon(kvIcon("record_voice_over"));
    generate_->setExpand(true);
    col_->addWidget(generate_);
    status_ = status(this);
    status_->busyLine()->setObjectName("ai-voice-progress");
    col_->addWidget(status_);
    col_->addStretch(1);
    // Needs the widgets above to exist. As voices_ is still unset, the tab opens with the loading
    // line showing and the generate button disabled.
    refresh();
}

AiVoiceTab::~AiVoiceTab() {
    // Ends a sample that is still playing when the tab is closed. There may be no player, as
    // play() creates one on demand.
    if (player_) player_->stop();
}

void AiVoiceTab::showEvent(QShowEvent* e) {
    AiCtx::showEvent(e);
    // Hiding and showing the tab again keeps the loaded list and the choice.
    if (loadedOnce_) return;
    loadedOnce_ = true;
    // After the first frame, as the list is the tab's first server read.
    QPointer<AiVoiceTab> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) unawaited(self->load());
    });
}

void AiVoiceTab::rebuildLangs() {
    QPointer<AiVoiceTab> self(this);
    KvChoiceRow<std::string>::Options o;
    o.label = [](const std::string& t) { return langShort(QString::fromStdString(t)); };
    o.tooltip = [](const std::string& t) -> std::optional<QString> { return langFull(QString::fromStdString(t)); };
    o.leading = [](const std::string& t, bool) -> QWidget* { return new LangFlag(QString::fromStdString(t), 18); };
    o.onChanged = [self](const std::string& t) {
        if (self) self->setLang(t);
    };
    auto* row = new KvChoiceRow<std::string>(aiContentLangs(), lang_, std::move(o), this);
    row->setObjectName("ai-voice-langs");
    // A new row takes the place of the old one; deleting the returned layout item does not delete
    // the old widget, which gets its own deleteLater().
    if (langs_) {
        delete col_->replaceWidget(langs_, row);
        langs_->deleteLater();
    } else {
        col_->insertWidget(0, row);
    }
    langs_ = row;
}

void AiVoiceTab::setLang(const std::string& tag) {
    lang_ = tag;
    // The chosen voice belongs to the previous language, so it is dropped before loading and
    // aiChooseVoice() starts without an earlier choice.
    selected_.reset();
    static_cast<KvChoiceRow<std::string>*>(langs_)->setSelected(tag);
    unawaited(load());
}

// Fetches the voices for the current language. An unset voices_ means the list is still on its way
// and an empty array means there is nothing to list; refresh() relies on that difference, so each
// way out must either fill voices_ or arrange another load.
QCoro::Task<> AiVoiceTab::load() {
    QPointer<AiVoiceTab> self(this);
    voices_.reset();
    rebuildVoices();
    tk::ProviderContainer* c = env().container;
    const std::string lang = lang_;
    // Tells a run that was turned away from one that started and failed: the action sets it as its
    // first step. It is shared because both the action and this coroutine use it.
    auto ran = std::make_shared<bool>(false);
    AiRunner::Action action = [self, c, lang, ran]() -> QCoro::Task<> {
        *ran = true;
        const auto v2 = c->read(tessaroV2Provider);
        QCoro::Task<Json> asking = v2->voices(lang);
        Json list = co_await std::move(asking);
        // Another chip was picked meanwhile: these voices speak the wrong language.
        if (!self || self->lang_ != lang) co_return;
        // Comes before the move, since it reads the list, and before the rebuild, which highlights
        // the row of selected_.
        self->selected_ = aiChooseVoice(list, self->selected_);
        self->voices_ = std::move(list);
        self->rebuildVoices();
    };
    QCoro::Task<> running = run(std::move(action));
    co_await std::move(running);
    if (!self) co_return;
    // Turned away while a voice-over (or an older list) was on its way; stateChanged asks
    // again once the runner is free, for whatever chip is picked by then.
    if (!*ran || self->lang_ != lang) {
        self->reloadVoices_ = true;
        // Called directly because the runner may already be idle again, with no further
        // notification to wait for.
        self->stateChanged();
        co_return;
    }
    // The action ran for the right language but left no list, as when the request fails. An empty
    // array takes the loading line away.
    if (!voices_) {
        voices_ = Json::array();
        rebuildVoices();
    }
}

void AiVoiceTab::rebuildVoices() {
    // The old rows stay alive until control returns to the event loop, so a call that began in a
    // row's own handler can still finish.
    for (AiVoiceRow* r : rows_) r->deleteLater();
    rows_.clear();
    // The loop below frees the layout items, including any left from old rows; the row widgets
    // themselves were dealt with above.
    auto* rows = static_cast<QVBoxLayout*>(listBody_->layout());
    while (QLayoutItem* it = rows->takeAt(0)) delete it;
    if (voices_ && voices_->is_array()) {
        QPointer<AiVoiceTab> self(this);
        for (const Json& v : *voices_) {
            if (!v.is_object()) continue;
            const std::string id = v.value("id", Json()).is_string() ? v["id"].get<std::string>() : "";
            // The callbacks hold their own copies of the id and the voice, because a reload
            // replaces voices_ while old rows may still exist.
            auto* row = new AiVoiceRow(v, [self, id] {
                if (self && !id.empty()) self->selectVoice(id);
            }, [self, v] {
                if (self) self->play(v);
            }, listBody_);
            rows->addWidget(row);
            // A child created under a visible parent starts hidden, and layouts leave hidden
            // widgets out of their size. Without this the height taken below could miss the new
            // rows.
            row->show();
            rows_.push_back(row);
        }
    }
    listBody_->adjustSize();
    // The list is as tall as its rows up to the limit, then scrolls. Three rows of 52 pixels with
    // 6 between them give 168; six would need 342 and get 230.
    list_->setFixedHeight(std::min(rows->sizeHint().height(), kListMaxHeight));
    refreshRows();
    refresh();
}

void AiVoiceTab::refreshRows() {
    for (AiVoiceRow* r : rows_) {
        r->setSelected(selected_ && r->id() == *selected_, true);
        r->setPlaying(playing_ && r->id() == *playing_);
    }
}

void AiVoiceTab::selectVoice(const std::string& id) {
    selected_ = id;
    refreshRows();
    refresh();
}

void AiVoiceTab::play(const Json& voice) {
    const auto url = voice.is_object() && voice.value("sample_url", Json()).is_string()
                         ? std::optional<std::string>(voice["sample_url"].get<std::string>())
                         : std::nullopt;
    // A voice without a sample address changes nothing, so a sample already playing goes on.
    if (!url) return;
    // Whatever was playing stops first, whether this tap is meant to end it or to start another
    // voice.
    if (player_) {
        player_->stop();
        player_.reset();
    }
    const std::string id = voice.value("id", Json()).is_string() ? voice["id"].get<std::string>() : "";
    // A tap on the voice that is marked as playing works as a stop button: the mark goes and no
    // new player is made.
    if (playing_ && *playing_ == id) {
        playing_.reset();
        refreshRows();
        return;
    }
    player_ = makeNetworkAudioPlayer();
    if (!player_) return;
    playing_ = id;
    refreshRows();
    QPointer<AiVoiceTab> self(this);
    auto clear = [self, id] {
        // A late callback from an earlier sample must not clear the mark of a newer one. If A
        // reports its end after B has started, playing_ holds B and the call is ignored.
        if (!self || !self->playing_ || *self->playing_ != id) return;
        self->playing_.reset();
        self->refreshRows();
    };
    player_->play(QUrl(QString::fromStdString(*url)), clear, [clear](const QString& why) {
        AppLog::write("ai: voice sample failed: " + logSafe(why.toStdString()));
        clear();
    });
}

void AiVoiceTab::generate() {
    // Nothing can be generated without a voice; refresh() disables the button in the same case.
    if (!selected_) return;
    QPointer<AiVoiceTab> self(this);
    AiRunner* runner = &this->runner();
    tk::ProviderContainer* c = env().container;
    const std::string id = env().projectId;
    // Voice, language and text are copied now, so changes made while the job runs do not affect
    // it.
    const std::string voiceId = *selected_;
    const std::string lang = lang_;
    const QString typed = field_->toPlainText().trimmed();
    // A field that is empty or holds only spaces is passed on as no text at all, not as an empty
    // string.
    const std::optional<std::string> text = typed.isEmpty() ? std::nullopt : std::optional(typed.toStdString());
    AiRunner::ProgressSink progress = runner->progressSink();
    auto action = [self, runner, c, id, voiceId, lang, text, progress]() -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<bool> syncing = runner->ensureSynced();
        const bool ok = co_await std::move(syncing);
        if (!ok) co_return;
        const auto v2 = c->read(tessaroV2Provider);
        QCoro::Task<Json> starting = v2->voiceover(id, voiceId, lang, text);
        Json started = co_await std::move(starting);
        QCoro::Task<Json> following = AiRunner::followJob(v2, std::move(started), progress);
        const Json reply = co_await std::move(following);
        // Operations in the reply take precedence. The audio file is fetched only when
        // applyOpsTo() returns false and the result carries a non-empty address.
        if (!AiRunner::applyOpsTo(*c, id, reply)) {
            const Json result = aiResultOf(reply);
            const auto url = result.value("url", Json());
            if (url.is_string() && !url.get_ref<const std::string&>().empty()) {
                const auto repo = c->read(projectRepositoryProvider);
                QCoro::Task<std::string> dirTask = repo->importMediaDir(id);
                const std::string dir = co_await std::move(dirTask);
                // The time in milliseconds is part of the file name, which keeps a later
                // voice-over from overwriting an earlier one, as in voice_1700000000000.mp3.
                const std::string path =
                    (std::filesystem::path(dir) / ("voice_" + std::to_string(QDateTime::currentMSecsSinceEpoch()) + ".mp3")).string();
                const auto api = c->read(tessaroApiProvider);
                QCoro::Task<> downloading = api->download(url.get<std::string>(), path);
                co_await std::move(downloading);
                // Looked up after the download, since the editor can change during the awaits.
                // Without a controller the file stays in the folder and no layer is added.
                if (EditorController* ctl = AiRunner::ctlOf(*c, id)) {
                    EditorController::AddLayerOptions o;
                    o.select = false;
                    ctl->addLayer(aiVoiceLayer(newLayerId(), result, path), o);
                }
            }
        }
        if (self) self->runner().setNotice(L10n::of().voiceAdded());
    };
    unawaited(run(std::move(action)));
}

void AiVoiceTab::stateChanged() {
    refresh();
    // Goes on only if a reload is wanted, none is queued yet and the runner is free, so several
    // notifications in a row lead to one load.
    if (!reloadVoices_ || reloadQueued_ || runState().busy) return;
    // Not from inside the runner's own notification: the list starts its run afterwards.
    reloadQueued_ = true;
    QPointer<AiVoiceTab> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        // Cleared before the busy check, otherwise an early return there would block every later
        // attempt.
        self->reloadQueued_ = false;
        // Busy again: its end brings us back here.
        if (self->runState().busy) return;
        self->reloadVoices_ = false;
        unawaited(self->load());
    });
}

AiThinking* AiVoiceTab::progressLine() const { return status_->busyLine(); }
QLabel* AiVoiceTab::errorLine() const { return status_->errorLine(); }
QLabel* AiVoiceTab::noticeLine() const { return status_->noticeLine(); }

// Shows one of three states: the loading line while voices_ is unset, the "none" text for an empty
// list, or the rows. After an error the "none" text stays hidden, as a failed request does not
// mean there are no voices.
void AiVoiceTab::refresh() {
    const AiRunState& s = runState();
    listLoading_->setVisible(!voices_.has_value());
    // A reply that is not an array counts as empty, in line with rebuildVoices(), which makes no
    // rows for it.
    const bool empty = voices_ && (!voices_->is_array() || voices_->empty());
    none_->setVisible(empty && !s.error);
    list_->setVisible(voices_ && !empty);
    status_->setBusyLabel(aiProgressLabel(L10n::of().voiceGenerating(), s.progress));
    generate_->setVisible(!s.busy);
    generate_->setEnabled(selected_.has_value());
}

}  // namespace tessaro
