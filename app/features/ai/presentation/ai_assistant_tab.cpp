/*
 * Builds the assistant chat and drives its round trip with the service. send() syncs the project,
 * posts the prompt with playhead, selection and attached media, applies the returned operations
 * and adds the answer; if that answer asks for a file, attach() uploads one and sends the last
 * prompt again. messages_ is the source of the chat widgets, so each change to it must be followed
 * by rebuildMessages(). attachments_ collects media ids until a command has returned. The work
 * runs in coroutines that may outlive the tab, so they hold it by QPointer and check it after
 * waiting.
 */
#include "features/ai/presentation/ai_assistant_tab.h"

#include "core/app_log.h"
#include "core/native_pickers.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/theme/kv_text.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "core/ui/kv_label.h"
#include "core/ui/kv_paint.h"
#include "core/ui/kv_pressable.h"
#include "features/account/data/tessaro_api.h"
#include "features/account/application/byok_controller.h"
#include "features/account/data/tessaro_v2.h"
#include "features/editor/application/editor_controller.h"
#include "features/export/presentation/export_flow_layout.h"
#include "l10n/l10n.h"
#include "toolkit/state/provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaro {

namespace ai_assistant_tab_impl {
namespace {

constexpr int kChatMaxHeight = 220;
constexpr int kBubbleMaxWidth = 320;

// One chat message on its bubble: the user's white with black text, the answer translucent.
class Bubble : public QLabel {
public:
    Bubble(const QString& text, bool mine, QWidget* parent) : QLabel(text, parent), mine_(mine) {
        setObjectName(mine ? "ai-msg-mine" : "ai-msg-answer");
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // The text is kept 12 pixels off each side of the painted bubble; rebuildMessages() counts
        // these margins in its width, so change both together.
        setContentsMargins(12, 8, 12, 8);
        setMaximumWidth(kBubbleMaxWidth);
        const KvTextStyle st = KvText::body().withSize(13).withColor(mine ? QColor(Qt::black) : KvColors::text());
        setFont(st.font());
        QPalette pal = palette();
        // QLabel draws plain text in the WindowText colour, so the font alone would not carry the
        // style's colour.
        pal.setColor(QPalette::WindowText, st.color);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor fill = mine_ ? QColor(Qt::white) : KvColors::text();
        if (!mine_) fill.setAlphaF(0.10);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
        // Must end before the base class paints, because QLabel opens its own painter on this
        // widget and two cannot be active at once. The bubble is drawn first so that the text lies
        // on top.
        p.end();
        QLabel::paintEvent(e);
    }

private:
    bool mine_;
};

// The round white send button with its upward arrow; dimmed while disabled.
class SendButton : public KvPressable {
public:
    explicit SendButton(std::function<void()> onTap, QWidget* parent) : KvPressable(parent) {
        setOnTap(std::move(onTap));
        setFixedSize(36, 36);
        setAccessibleName(L10n::of().aiSend());
        setToolTip(L10n::of().aiSend());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isEnabled() ? 1.0 : 0.4);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Drawn half a pixel inside the widget so the smoothed edge is not cut off at the border.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        const double icon = width() * 0.5;
        kvPaintIcon(p, kvIcon("arrow_upward"), QRectF((width() - icon) / 2, (height() - icon) / 2, icon, icon), Qt::black);
    }
};

// The kind is taken by value so that it lives in the coroutine while the panel is open. Anything
// but "audio" or "video" picks images. Only the first path is used, and a selection without paths
// gives nullopt.
QCoro::Task<std::optional<std::string>> pickWithPanel(std::string kind, QWidget* parent) {
    const PickType type = kind == "audio" ? PickType::audio : kind == "video" ? PickType::video : PickType::image;
    QCoro::Task<std::vector<std::string>> picking = pickPaths(type, {}, parent);
    const std::vector<std::string> paths = co_await std::move(picking);
    if (paths.empty()) co_return std::nullopt;
    co_return paths.front();
}

}  // namespace
}  // namespace ai_assistant_tab_impl

using namespace ai_assistant_tab_impl;

// Hands out a reference to one shared picker, so assigning to it replaces the file choice for
// every tab. attach() reads it at each call.
AiFilePicker& aiFilePicker() {
    static AiFilePicker picker = [](std::string kind, QWidget* parent) { return pickWithPanel(std::move(kind), parent); };
    return picker;
}

// Builds the column from top to bottom and fills it last. fitField(), rebuildMessages() and
// refreshCost() touch widgets from all over the column, so they must stay at the end, after every
// member they use has been created.
AiAssistantTab::AiAssistantTab(AiTabEnv env, QWidget* parent) : AiCtx(std::move(env), parent) {
    setObjectName("ai-assistant");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    examples_ = new QWidget(this);
    examples_->setObjectName("ai-examples");
    // Has to be installed before buildExamples(), which takes the layout from the widget and adds
    // the chips to it.
    new ExportFlowLayout(6, 6, examples_);
    buildExamples();
    col->addWidget(examples_);

    chat_ = new QScrollArea(this);
    chat_->setObjectName("ai-chat");
    chat_->setWidgetResizable(true);
    chat_->setFrameShape(QFrame::NoFrame);
    chat_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chat_->viewport()->setAutoFillBackground(false);
    chatBody_ = new QWidget(chat_);
    chatBody_->setAutoFillBackground(false);
    chatList_ = new QVBoxLayout(chatBody_);
    chatList_->setContentsMargins(0, 0, 0, 0);
    chatList_->setSpacing(6);
    chat_->setWidget(chatBody_);
    col->addWidget(chat_);

    col->addWidget(status(this));

    QPointer<AiAssistantTab> self(this);
    needsFile_ = new KvButton(L10n::of().aiNeedsFile(), [self] {
        // Looks at the last message at the time of the click, not at the time of building, since
        // the chat changes while the button lives on.
        if (!self || self->messages_.empty() || !self->messages_.back().needsFile) return;
        unawaited(self->attach(aiNeedsFileKind(*self->messages_.back().needsFile)));
    }, KvButtonKind::primary, this);
    needsFile_->setObjectName("ai-needs-file");
    needsFile_->setIcon(kvIcon("add_photo_alternate"));
    needsFile_->setExpand(true);
    col->addWidget(needsFile_);

    costLine_ = new QWidget(this);
    costLine_->setObjectName("ai-cost-line");
    auto* costRow = new QHBoxLayout(costLine_);
    costRow->setContentsMargins(0, 0, 0, 0);
    costRow->setSpacing(6);
    costIcon_ = new QLabel(costLine_);
    costRow->addWidget(costIcon_);
    costText_ = kvStyledLabel({}, KvText::caption().withColor(KvColors::textMuted()), costLine_);
    costText_->setObjectName("ai-cost-text");
    // Ignores the text's own width, so a long cost line cannot widen the panel; refreshCost()
    // shortens it to the width it gets.
    costText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    costRow->addWidget(costText_, 1);
    col->addWidget(costLine_);

    auto* input = new QWidget(this);
    auto* row = new QHBoxLayout(input);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    attachBtn_ = new KvIconButton(kvIcon("add"), [self] {
        if (self) unawaited(self->attach("image"));
    }, 36, true, L10n::of().aiAttach(), input);
    attachBtn_->setObjectName("ai-attach");
    row->addWidget(attachBtn_, 0, Qt::AlignBottom);
    field_ = new QPlainTextEdit(input);
    field_->setObjectName("ai-field");
    field_->setPlaceholderText(L10n::of().aiPlaceholder());
    aiStyleField(field_);
    field_->setTabChangesFocus(true);
    // Sends key presses through eventFilter(), which turns Enter into sending.
    field_->installEventFilter(this);
    // The field gives way first, so the send button is never pushed out of a narrow panel.
    field_->setMinimumWidth(60);
    field_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    connect(field_, &QPlainTextEdit::textChanged, this, [this] { fitField(); });
    row->addWidget(field_, 1);
    sendBtn_ = new SendButton([self] {
        if (self) self->send();
    }, input);
    sendBtn_->setObjectName("ai-send");
    row->addWidget(sendBtn_, 0, Qt::AlignBottom);
    col->addWidget(input);
    col->addStretch(1);

    tk::ProviderContainer& c = *this->env().container;
    // The cost line depends on both the provider in effect and the wanted one, so a change to
    // either redraws it.
    subs_.push_back(c.listen(effectiveLlmProvider, [self](const LlmProvider&, const LlmProvider&) {
        if (self) self->refreshCost();
    }));
    subs_.push_back(c.listen(wantedLlmProvider, [self](const LlmProvider&, const LlmProvider&) {
        if (self) self->refreshCost();
    }));
    fitField();
    rebuildMessages();
    refreshCost();
}

AiAssistantTab::~AiAssistantTab() = default;

void AiAssistantTab::buildExamples() {
    auto* flow = examples_->layout();
    // takeAt() hands over the layout item but not its widget, so both are released here. The
    // widget goes through deleteLater() and dies once control is back in the event loop. The
    // method can therefore run again after a language change.
    while (QLayoutItem* it = flow->takeAt(0)) {
        if (it->widget()) it->widget()->deleteLater();
        delete it;
    }
    const L10n& l = L10n::of();
    QPointer<AiAssistantTab> self(this);
    int i = 0;
    for (const QString& text : {l.aiExample1(), l.aiExample2(), l.aiExample3(), l.aiExample4()}) {
        auto* chip = new KvButton(text, [self, text] {
            // Fills the field; sending stays the user's choice.
            if (self) self->field_->setPlainText(text);
        }, KvButtonKind::secondary, examples_);
        chip->setCompact(true);
        chip->setObjectName(QString("ai-example-%1").arg(++i));
        flow->addWidget(chip);
    }
}

void AiAssistantTab::fitField() {
    // One to four lines, then the field scrolls.
    const QFontMetrics fm(field_->font());
    // A plain text document reports its height in lines, wrapped ones included, and not in pixels.
    // With two lines, a line spacing of 16 and a margin of 4, the field becomes 32 + 8 + 10 = 50
    // pixels high.
    const int lines = std::clamp(static_cast<int>(field_->document()->size().height()), 1, 4);
    // Padding 4 + 4, border 1 + 1, and the document's own margin on both sides.
    const int h = lines * fm.lineSpacing() + 2 * static_cast<int>(field_->document()->documentMargin()) + 10;
    field_->setFixedHeight(h);
    field_->setVerticalScrollBarPolicy(lines < 4 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

// Throws away all message rows and builds them again from messages_, then switches between
// examples and chat, sizes the chat and updates the buttons. The examples are shown only while
// there are no messages.
void AiAssistantTab::rebuildMessages() {
    while (QLayoutItem* it = chatList_->takeAt(0)) {
        if (it->widget()) it->widget()->deleteLater();
        delete it;
    }
    for (const AiChatMsg& m : messages_) {
        auto* line = new QWidget(chatBody_);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        // The stretch goes before the user's bubble and after an answer, which pushes them to the
        // right and left side.
        if (m.mine) row->addStretch(1);
        auto* bubble = new Bubble(m.text, m.mine, line);
        // Word-wrapped labels pick a narrow width on their own: a short message keeps one line,
        // a long one takes the full bubble width.
        const int room = chat_->viewport()->width() > 40 ? chat_->viewport()->width() - 8 : kBubbleMaxWidth;
        // The 26 covers the bubble's side margins of 12 + 12 and 2 spare pixels. With a viewport
        // of 300 the room is 292: a text 100 wide gets a minimum of 126, one 500 wide gets 292.
        const int natural = QFontMetrics(bubble->font()).horizontalAdvance(m.text) + 26;
        bubble->setMinimumWidth(std::min({natural, kBubbleMaxWidth, room}));
        row->addWidget(bubble);
        if (!m.mine) row->addStretch(1);
        chatList_->addWidget(line);
        // A widget added under a shown parent stays hidden (and sizeless) until shown.
        line->show();
    }
    examples_->setVisible(messages_.empty());
    chat_->setVisible(!messages_.empty());
    // Grows with its content up to the cap, then scrolls with the newest at the bottom.
    chatBody_->adjustSize();
    const int want = chatList_->sizeHint().height();
    chat_->setFixedHeight(std::min(want, kChatMaxHeight));
    QPointer<QScrollArea> chat(chat_);
    // Waits for the event loop, because the scroll bar's maximum is still the old one until the
    // new rows have been laid out.
    QTimer::singleShot(0, chat_, [chat] {
        if (chat) chat->verticalScrollBar()->setValue(chat->verticalScrollBar()->maximum());
    });
    refreshControls();
}

// Only the last message can ask for a file, so the button goes away as soon as another message
// follows. While an action runs, the file button is hidden and attaching and sending are disabled.
void AiAssistantTab::refreshControls() {
    const bool busy = runState().busy;
    const bool wantsFile = !messages_.empty() && messages_.back().needsFile.has_value();
    needsFile_->setVisible(wantsFile && !busy);
    attachBtn_->setEnabled(!busy);
    sendBtn_->setEnabled(!busy);
}

void AiAssistantTab::refreshCost() {
    tk::ProviderContainer& c = *env().container;
    const auto line = aiCostLine(L10n::of(), c.read(effectiveLlmProvider), c.read(wantedLlmProvider));
    costLine_->setVisible(line.has_value());
    // No line means nothing to tell the user; the row is hidden and its old content does not
    // matter.
    if (!line) return;
    const int side = 14;
    // Twice the logical size with a pixel ratio of 2 keeps the icon sharp on dense screens; the
    // drawing below still uses 14 by 14 units. The inner block ends the painter before the pixmap
    // is used.
    QPixmap pm(side * 2, side * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        kvPaintIcon(p, kvIcon(line->icon), QRectF(0, 0, side, side), KvColors::textMuted());
    }
    costIcon_->setPixmap(pm);
    costText_->setText(line->text);
    // Holds the full text, since the label itself may be cut below.
    costText_->setToolTip(line->text);
    // Cut with an ellipsis at the width the row gives.
    const QFontMetrics fm(costText_->font());
    if (costText_->width() > 0) costText_->setText(fm.elidedText(line->text, Qt::ElideRight, costText_->width()));
}

void AiAssistantTab::stateChanged() { refreshControls(); }

bool AiAssistantTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Shift with Enter falls through and makes a new line. A plain Enter, on the keypad too,
        // is consumed even when nothing is sent, so it never adds a line break.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && !(k->modifiers() & Qt::ShiftModifier)) {
            // Submitting while an action runs is ignored and leaves the text in place.
            if (!runState().busy) send();
            return true;
        }
    }
    return AiCtx::eventFilter(watched, event);
}

void AiAssistantTab::changeEvent(QEvent* e) {
    AiCtx::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        // Building the chips again does not bring them back during a chat, because visibility is
        // set on their container.
        buildExamples();
        needsFile_->setLabel(L10n::of().aiNeedsFile());
        field_->setPlaceholderText(L10n::of().aiPlaceholder());
        refreshCost();
    }
}

// Works in two ways. Without an argument it takes the field's text, adds the user's bubble and
// clears the field. With one, as attach() calls it, it repeats a prompt already in the chat, so
// there is no new bubble, the field keeps its draft and the busy check is skipped. Blank text does
// nothing.
void AiAssistantTab::send(std::optional<QString> given) {
    const QString text = (given ? *given : field_->toPlainText()).trimmed();
    if (text.isEmpty()) return;
    if (!given && runState().busy) return;
    // Remembered before the request starts, so a file attached later can repeat this prompt
    // whatever became of it.
    lastPrompt_ = text;
    if (!given) {
        messages_.push_back(AiChatMsg{true, text, std::nullopt});
        field_->clear();
        rebuildMessages();
    }
    QPointer<AiAssistantTab> self(this);
    AiRunner* runner = &this->runner();
    tk::ProviderContainer* c = env().container;
    const std::string id = env().projectId;
    const std::function<std::int64_t()> playhead = env().playhead;
    const std::string prompt = text.toStdString();
    // Captures copies and plain pointers instead of the tab, because the action goes on after
    // send() has returned. The captures belong to the lambda object and not to the coroutine, so
    // that object must live until the action ends.
    auto action = [self, runner, c, id, playhead, prompt]() -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<bool> syncing = runner->ensureSynced();
        const bool ok = co_await std::move(syncing);
        // The command is only posted for a project that synced; otherwise the action ends without
        // an answer in the chat.
        if (!ok || !self) co_return;
        std::optional<std::string> selection;
        if (EditorController* ctl = AiRunner::ctlOf(*c, id); ctl && ctl->state()) selection = ctl->state()->selectedLayer();
        // Divided by 1000 to get milliseconds, so a playhead of 2500000 is sent as 2500. Without a
        // playhead function the position is 0.
        const std::int64_t atMs = playhead ? playhead() / 1000 : 0;
        std::optional<Json> files;
        if (!self->attachments_.empty()) files = Json(self->attachments_);
        const auto v2 = c->read(tessaroV2Provider);
        QCoro::Task<Json> calling = v2->command(id, prompt, atMs, files, selection);
        const Json reply = co_await std::move(calling);
        // Reached only when the command returned. If it throws, the media ids stay and go out with
        // the next prompt.
        if (self) self->attachments_.clear();
        // Needs just the container and the project id, so the edits are applied even if the tab
        // was closed during the wait. Only the answer bubble below needs the tab.
        const bool applied = AiRunner::applyOpsTo(*c, id, reply);
        if (!self) co_return;
        self->messages_.push_back(AiChatMsg{false, aiAnswerText(L10n::of(), reply, applied), aiNeedsFileOf(reply)});
        self->rebuildMessages();
    };
    unawaited(run(std::move(action)));
}

// Picks a file, uploads it as an action of its own and then repeats the last prompt with it. The
// order matters: the media id must be in attachments_ before send() builds its request.
QCoro::Task<> AiAssistantTab::attach(std::string kind) {
    QPointer<AiAssistantTab> self(this);
    QCoro::Task<std::optional<std::string>> picking = aiFilePicker()(kind, this);
    const std::optional<std::string> path = co_await std::move(picking);
    // Ends here when no file was chosen or the tab was closed while the panel was open.
    if (!self || !path) co_return;
    AiRunner* runner = &this->runner();
    tk::ProviderContainer* c = env().container;
    const std::string id = env().projectId;
    const std::string file = *path;
    AiRunner::Action action = [self, runner, c, id, file]() -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<bool> syncing = runner->ensureSynced();
        const bool ok = co_await std::move(syncing);
        if (!ok) co_return;
        const auto api = c->read(tessaroApiProvider);
        QCoro::Task<std::string> uploading = api->uploadMedia(id, file, "asset");
        const std::string mediaId = co_await std::move(uploading);
        // Without the tab there is nowhere to keep the id, so it is dropped.
        if (self) self->attachments_.push_back(mediaId);
    };
    QCoro::Task<> running = run(std::move(action));
    // Waits for the upload action to finish, so the repeated prompt starts as a separate action
    // and not inside this one.
    co_await std::move(running);
    if (!self) co_return;
    // With no earlier prompt the file just waits for the next one. With no media id at hand, as
    // after a first upload that did not go through, nothing is sent.
    if (lastPrompt_ && !attachments_.empty()) send(*lastPrompt_);
}

}  // namespace tessaro
