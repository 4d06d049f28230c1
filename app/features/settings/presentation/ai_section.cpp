// The AI section: who runs the assistant's requests, the user's own keys, the agent connector
// and, signed in, the agent limits.
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVariantAnimation>
#include <QEasingCurve>

#include "core/app_log.h"
#include "core/theme/kv_colors.h"
#include "core/theme/kv_scale.h"
#include "core/ui/kv_button.h"
#include "core/ui/kv_icons.h"
#include "features/account/application/account_controller.h"
#include "features/account/data/tessaro_api.h"
#include "features/account/application/byok_controller.h"
#include "features/account/data/llm_key_tester.h"
#include "features/account/data/tessaro_v2.h"
#include "features/settings/application/settings_texts.h"
#include "features/settings/presentation/settings_section_parts.h"
#include "core/ui/confirm_dialog.h"
#include "features/settings/presentation/settings_screen.h"
#include "l10n/l10n.h"
#include "toolkit/async/scheduler.h"

namespace tessaro {

namespace ai_section_impl {
namespace {
using namespace settings_parts;

QString providerName(LlmProvider p) {
    // The label's length is passed along, so the view needs no terminating null.
    const auto v = llmProviderLabel(p);
    return QString::fromUtf8(v.data(), static_cast<int>(v.size()));
}
QString providerId(LlmProvider p) {
    const auto v = llmProviderId(p);
    return QString::fromUtf8(v.data(), static_cast<int>(v.size()));
}

// A wrapping-free row of widgets, 8 apart, left aligned.
QWidget* hbox(std::vector<QWidget*> items, int spacing = 8) {
    // Made without a parent: it belongs to the caller until the caller puts it in a layout.
    auto* w = new QWidget();
    w->setAttribute(Qt::WA_TranslucentBackground);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(KvScale::ipx(spacing));
    for (auto* i : items) h->addWidget(i);
    // The stretch takes the spare width, so the items keep to the left instead of spreading.
    h->addStretch(1);
    return w;
}

// One provider's key: the field, test, save and delete, and the last outcome.
class KeyRow : public QWidget {
public:
    // The field starts disabled and load() enables it when the stored key has been read, so
    // nothing can be typed before the fill. All child widgets must exist before the first
    // refresh(), which touches nearly each of them, and load() is started last because it ends in
    // refresh() too.
    KeyRow(tk::ProviderContainer& c, LlmProvider p, bool stored) : c_(c), p_(p), stored_(stored) {
        const QString base = "ai-key-" + providerId(p);
        setObjectName(base);
        setAttribute(Qt::WA_TranslucentBackground);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(KvScale::ipx(10));
        pill_ = new SPill(sk("ai.key.stored"), sSuccessColor());
        pill_->setObjectName(base + "-stored");
        v->addWidget(hbox({new SText(sk("ai.key." + providerId(p)), [] { return KvText::body().withWeight(500); }), pill_}));
        eye_ = new KvIconButton(kvIcon("visibility"), [this] { setShown(!shown_); }, 32, false, st("ai.key.show"));
        eye_->setObjectName(base + "-eye");
        field_ = new SField({.hint = sk("ai.key.hint." + providerId(p)),
                             .obscure = true,
                             .onChanged = [this](const QString&) { edited(); },
                             .onSubmitted = [this](const QString&) {
                                 // Enter saves only after an edit. With the field emptied this
                                 // still reaches save(), which then removes the key without
                                 // asking; the Save button itself is hidden for an empty field.
                                 if (dirty_) unawaited(save(QPointer<KeyRow>(this)));
                             },
                             .suffix = eye_,
                             .enabled = false});
        field_->setObjectName(base + "-field");
        v->addWidget(field_);
        test_ = new KvButton(st("ai.key.test"), [this] { unawaited(test(QPointer<KeyRow>(this))); }, KvButtonKind::secondary);
        test_->setCompact(true);
        test_->setObjectName(base + "-test");
        save_ = new KvButton(st("save"), [this] { unawaited(save(QPointer<KeyRow>(this))); });
        save_->setCompact(true);
        save_->setObjectName(base + "-save");
        delete_ = new KvButton(st("ai.key.delete"), [this] { unawaited(remove(QPointer<KeyRow>(this), true)); },
                               KvButtonKind::ghost);
        delete_->setCompact(true);
        delete_->setObjectName(base + "-delete");
        v->addWidget(hbox({test_, save_, delete_}));
        // The icon and the text share resultColour(), so both follow resultOk_ from one place.
        resultIcon_ = new SIcon(QIcon(), 16, [this] { return resultColour(); });
        resultText_ = new SText({}, [this] { return KvText::caption().withColor(resultColour()); });
        result_ = hbox({resultIcon_, resultText_}, 6);
        result_->setObjectName(base + "-result");
        resultText_->setObjectName(base + "-result-text");
        v->addWidget(result_);
        keyedButton(save_, "save");
        keyedButton(delete_, "ai.key.delete");
        onLanguageChange(this, [this] { refresh(); });
        refresh();
        unawaited(load(QPointer<KeyRow>(this)));
    }
    // Called by the section when byokProvider changes. It moves the badge and the Delete button
    // and leaves the text in the field alone.
    void setStored(bool stored) {
        stored_ = stored;
        refresh();
    }
    // isVisibleTo(this) asks about the result line relative to this row, so the answer holds even
    // while the row or the page around it is hidden.
    QString resultMessage() const { return result_->isVisibleTo(this) ? resultText_->text() : QString(); }

private:
    QString trimmed() const { return field_->text().trimmed(); }
    QColor resultColour() const { return resultOk_ ? sSuccessColor() : sDangerColor(); }

    // Derives the look of the row from its flags and the field's text. Change the flags first and
    // call this afterwards; it can be repeated freely because it keeps nothing of its own.
    void refresh() {
        pill_->setVisible(stored_);
        test_->setLabel(testing_ ? st("ai.key.testing") : st("ai.key.test"));
        test_->setEnabled(!trimmed().isEmpty() && !testing_);
        // Save needs both an edit and some text, so a key filled in from the store does not offer
        // it.
        save_->setVisible(dirty_ && !trimmed().isEmpty());
        delete_->setVisible(stored_);
        result_->setVisible(result_shown_);
        field_->lineEdit()->setEchoMode(shown_ ? QLineEdit::Normal : QLineEdit::Password);
        eye_->setIcon(kvIcon(shown_ ? "visibility_off" : "visibility"));
        eye_->setSemanticLabel(st(shown_ ? "ai.key.hide" : "ai.key.show"));
    }
    void setShown(bool s) {
        shown_ = s;
        refresh();
    }
    // Shows an outcome as (success, message), or hides the line for none. Hiding leaves the old
    // text and icon in place, which is why resultMessage() checks visibility first. It ends in
    // refresh(), so callers set their other flags before calling it.
    void setResult(std::optional<std::pair<bool, QString>> r) {
        result_shown_ = r.has_value();
        if (r) {
            resultOk_ = r->first;
            resultText_->setText(r->second);
            resultIcon_->setIcon(kvIcon(r->first ? "check_circle" : "error"));
        }
        refresh();
        result_->update();
    }
    void edited() {
        // Text set by load() or remove() is not the user's edit; without this check it would mark
        // the row dirty and bring up the Save button.
        if (filling_) return;
        dirty_ = true;
        // The last outcome spoke of the former text, so it goes as soon as the text changes.
        result_shown_ = false;
        refresh();
    }

    // The coroutines of this row are static and hold a QPointer, because the row can be destroyed
    // while they are suspended. After each co_await `self` has to be checked again before it is
    // used. Here `self` must be valid on entry, as it is when the constructor starts it.
    static QCoro::Task<> load(QPointer<KeyRow> self) {
        std::optional<std::string> key;
        try {
            QCoro::Task<std::optional<std::string>> reading = self->c_.notifier(byokProvider).key(self->p_);
            key = co_await std::move(reading);
        } catch (...) {
        }
        // A failed read arrives here with no key: the field then stays empty but is enabled all
        // the same, so a key can still be entered.
        if (!self) co_return;
        // Text already in the field is kept rather than replaced by the stored key.
        if (key && self->field_->text().isEmpty()) {
            self->filling_ = true;
            self->field_->setText(QString::fromStdString(*key));
            self->filling_ = false;
        }
        self->field_->lineEdit()->setEnabled(true);
        self->loaded_ = true;
        self->refresh();
    }

    // Stores the trimmed text as the provider's key. Empty text means deletion and goes to
    // remove() without a question.
    static QCoro::Task<> save(QPointer<KeyRow> self) {
        if (!self) co_return;
        const QString text = self->trimmed();
        if (text.isEmpty()) {
            co_await remove(self, false);
            co_return;
        }
        // Taken out of the row before the wait, so nothing of the row is read again until `self`
        // has been checked.
        tk::ProviderContainer& c = self->c_;
        const LlmProvider p = self->p_;
        try {
            QCoro::Task<> storing = c.notifier(byokProvider).setKey(p, text.toStdString());
            co_await std::move(storing);
        } catch (...) {
            // dirty_ stays set after a failure, so the Save button remains for another try.
            if (self) self->setResult(std::pair{false, L10n::of().errGeneric()});
            co_return;
        }
        Haptics::light();
        if (!self) co_return;
        // Cleared before setResult(), whose refresh() then hides the Save button.
        self->dirty_ = false;
        self->setResult(std::pair{true, st("ai.key.saved")});
    }

    // `ask` is true from the Delete button and false from save() with an empty field. The badge is
    // not changed here: it follows byokProvider through setStored().
    static QCoro::Task<> remove(QPointer<KeyRow> self, bool ask) {
        if (!self) co_return;
        if (ask) {
            const QString name = providerName(self->p_);
            QCoro::Task<bool> asking = confirmDialog(self, st("ai.key.delete"),
                                                     st("ai.key.delete.confirm", {{"name", name}}), st("ai.key.delete"));
            const bool yes = co_await std::move(asking);
            // The row may have gone while the dialog was open, so a yes alone is not enough to go
            // on.
            if (!yes || !self) co_return;
        }
        tk::ProviderContainer& c = self->c_;
        const LlmProvider p = self->p_;
        try {
            QCoro::Task<> removing = c.notifier(byokProvider).removeKey(p);
            co_await std::move(removing);
        } catch (...) {
            if (self) self->setResult(std::pair{false, L10n::of().errGeneric()});
            co_return;
        }
        if (!self) co_return;
        // The flag brackets the clearing so that edited() ignores it. After that the row is back
        // at its start: not dirty, and masked again for the next key typed.
        self->filling_ = true;
        self->field_->setText({});
        self->filling_ = false;
        self->dirty_ = false;
        self->shown_ = false;
        self->setResult(std::nullopt);
    }

    static QCoro::Task<> test(QPointer<KeyRow> self) {
        // One test at a time: a second call returns while the first is waiting.
        if (!self || self->testing_) co_return;
        // The text in the field is what gets tested, whether or not it has been saved.
        const QString text = self->trimmed();
        if (text.isEmpty()) co_return;
        // Set before setResult(), whose refresh() disables the button and switches its label to
        // the testing text.
        self->testing_ = true;
        self->setResult(std::nullopt);
        const LlmProvider p = self->p_;
        // The local shared_ptr keeps the tester alive through the wait, even if the row goes away
        // meanwhile.
        std::shared_ptr<LlmKeyTester> tester = self->c_.read(llmKeyTesterProvider);
        QCoro::Task<KeyTestResult> testing = tester->test(p, text.toStdString());
        const KeyTestResult r = co_await std::move(testing);
        if (!self) co_return;
        // Cleared ahead of the switch, because the refresh() inside setResult() gives the button
        // back by this flag.
        self->testing_ = false;
        const QVariantMap name{{"name", providerName(p)}};
        switch (r.status) {
            case KeyTestStatus::ok:
                // With a label in the reply the message names the model; without one the plain
                // wording is used.
                self->setResult(std::pair{true, r.label ? st("ai.key.ok", {{"model", QString::fromStdString(*r.label)}})
                                                        : st("ai.key.ok.plain")});
                break;
            case KeyTestStatus::refused: self->setResult(std::pair{false, st("ai.key.refused", name)}); break;
            case KeyTestStatus::offline: self->setResult(std::pair{false, st("ai.key.offline", name)}); break;
            case KeyTestStatus::error: self->setResult(std::pair{false, st("ai.key.error", name)}); break;
        }
    }

    tk::ProviderContainer& c_;
    LlmProvider p_;
    // Starts from the keys known at construction and is then updated through setStored().
    bool stored_;
    // dirty_ marks an edit not yet saved, testing_ a test under way, and filling_ is up just while
    // the code itself sets the field's text.
    bool shown_ = false, dirty_ = false, testing_ = false, loaded_ = false, filling_ = false;
    bool result_shown_ = false, resultOk_ = true;
    SPill* pill_;
    KvIconButton* eye_;
    SField* field_;
    KvButton* test_;
    KvButton* save_;
    KvButton* delete_;
    QWidget* result_;
    SIcon* resultIcon_;
    SText* resultText_;
};

// Folds open and closed by animating its height from the top.
class Foldable : public QWidget {
public:
    // Starts closed: no height, and hidden. The child is laid out as usual and the cap on this
    // widget's height does the folding.
    explicit Foldable(QWidget* child) : child_(child) {
        setAttribute(Qt::WA_TranslucentBackground);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(child);
        anim_ = new QVariantAnimation(this);
        anim_->setDuration(220);
        anim_->setEasingCurve(QEasingCurve::OutCubic);
        connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            t_ = v.toDouble();
            // t_ is the open share from 0 to 1 of the child's preferred height. For a child 121
            // high, 0.5 gives 60.5, rounded up to 61.
            setMaximumHeight(static_cast<int>(std::ceil(t_ * child_->sizeHint().height())));
            // Hidden at 0, so that the surrounding layout reserves no room for a closed fold.
            setVisible(t_ > 0);
        });
        setMaximumHeight(0);
        hide();
    }
    void setOpen(bool open) {
        // Changes at once, not at the end of the animation: isOpen() tells the state being moved
        // to.
        open_ = open;
        anim_->stop();
        // Starting from the present t_ lets a tap in mid-flight turn round without a jump: closing
        // at 0.4 runs from 0.4 to 0.
        anim_->setStartValue(t_);
        anim_->setEndValue(open ? 1.0 : 0.0);
        anim_->start();
    }
    bool isOpen() const { return open_; }

private:
    QWidget* child_;
    QVariantAnimation* anim_;
    double t_ = 0;
    bool open_ = false;
};

QWidget* guideBlock(const QString& title, const SLabel& text) {
    auto* w = new QWidget();
    w->setAttribute(Qt::WA_TranslucentBackground);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(KvScale::ipx(6));
    v->addWidget(new SText(title, [] { return KvText::body().withWeight(600); }));
    auto* body = new SText(text, [] { return KvText::caption(); });
    body->setWrap(true);
    v->addWidget(body);
    return w;
}

// Builds its groups from top to bottom and keeps three parts current afterwards: the missing-key
// row and footer through refreshProvider(), the key rows through their listener, and the agent
// controls through showAgent(), which rebuilds them from the last reply.
class AiSection : public SectionColumn {
public:
    explicit AiSection(tk::ProviderContainer& c) : c_(c), address_(agentConnectorAddress(c.read(tessaroApiProvider)->services().authBase)) {
        setObjectName("ai-section");
        const LlmProvider wanted = c.read(wantedLlmProvider);
        const std::vector<LlmProvider> providers(std::begin(kLlmProviders), std::end(kLlmProviders));
        auto* choice = new SChoice<LlmProvider>({.title = sk("ai.provider"),
                                                 .options = providers,
                                                 .value = wanted,
                                                 .labelOf = [](const LlmProvider& p) { return st("ai.provider." + providerId(p)); },
                                                 .onChanged = [&c](const LlmProvider& p) {
                                                     // The tap just stores the preference. The listener
                                                     // on wantedLlmProvider below moves the choice and
                                                     // the missing-key row when that value changes.
                                                     Haptics::tap();
                                                     setPref(c, prefs::aiProvider, std::string(llmProviderId(p)));
                                                 }});
        choice->setObjectName("ai-provider");
        SRow::Options miss;
        // Left empty here because refreshProvider() sets the title, which names the provider.
        miss.title = {};
        miss.icon = kvIcon("key_off");
        missing_ = new SRow(miss);
        missing_->setObjectName("ai-provider-missing");
        assistant_ = new SGroup(sk("ai.assistant"), byokFootText(wanted), {choice, missing_});
        add(assistant_);
        // The callback uses raw pointers to the section and the choice, so this subscription must
        // not outlive the section.
        keep(c.listen(wantedLlmProvider, [this, choice](const LlmProvider&, const LlmProvider& p) {
            choice->setValue(p);
            refreshProvider();
        }));

        const auto keys = c.read(byokProvider);
        // The order matters: the listener below addresses anthropic as row 0 and openai as row 1.
        // With no key state yet, both rows start as not stored.
        for (LlmProvider p : {LlmProvider::anthropic, LlmProvider::openai}) keyRows_.push_back(new KeyRow(c, p, keys && keys->has(p)));
        keep(c.listen(byokProvider, [this](const std::optional<ByokState>&, const std::optional<ByokState>& s) {
            keyRows_[0]->setStored(s && s->anthropic);
            keyRows_[1]->setStored(s && s->openai);
            refreshProvider();
        }));
        refreshProvider();
        onLanguageChange(assistant_, [this] { refreshProvider(); });
        add(new SGroup(sk("ai.keys"), sk("ai.keys.foot"), {new SBlock(keyRows_[0]), new SBlock(keyRows_[1])}));

        copy_ = new KvButton(st("ai.mcp.copy"), [this] { copyAddress(); }, KvButtonKind::secondary);
        copy_->setCompact(true);
        copy_->setIcon(kvIcon("content_copy"));
        copy_->setObjectName("ai-mcp-copy");
        // The label depends on copied_, so a change of language during the two seconds after a
        // copy keeps the confirmation.
        onLanguageChange(copy_, [this] { copy_->setLabel(st(copied_ ? "ai.mcp.copied" : "ai.mcp.copy")); });
        copy_->setEnabled(address_.has_value());
        SRow::Options addr;
        addr.icon = kvIcon("hub");
        addr.title = sk("ai.mcp.address");
        if (address_) addr.subtitle = *address_;
        else addr.subtitle = SLabel::live([] { return L10n::of().errNotAvailable(); });
        addr.trailing = copy_;
        auto* addressRow = new SRow(addr);
        addressRow->setObjectName("ai-mcp-address");
        auto* how = new SText(sk("ai.mcp.how"), [] { return KvText::bodyMuted(); });
        how->setWrap(true);
        auto* chevron = new SIcon(kvIcon("expand_more"), 22, [] { return KvColors::textMuted(); });
        SRow::Options guide;
        guide.icon = kvIcon("menu_book");
        guide.title = sk("ai.mcp.guide");
        guide.trailing = chevron;
        auto* guideRow = new SRow(guide);
        guideRow->setObjectName("ai-mcp-guide");
        auto* guides = new QWidget();
        guides->setAttribute(Qt::WA_TranslucentBackground);
        auto* gv = new QVBoxLayout(guides);
        gv->setContentsMargins(0, 0, 0, 0);
        gv->setSpacing(KvScale::ipx(14));
        gv->addWidget(guideBlock("Claude", sk("ai.mcp.guide.claude")));
        gv->addWidget(guideBlock("ChatGPT", sk("ai.mcp.guide.chatgpt")));
        auto* fold = new Foldable(new SBlock(guides));
        fold->setObjectName("ai-mcp-guides");
        // The chevron is chosen after setOpen(), when isOpen() already gives the new state.
        guideRow->setOnTap([fold, chevron] {
            fold->setOpen(!fold->isOpen());
            chevron->setIcon(kvIcon(fold->isOpen() ? "expand_less" : "expand_more"));
        });
        add(new SGroup(sk("ai.mcp"), std::nullopt, {addressRow, new SBlock(how), guideRow, fold}));

        agentHost_ = new QWidget();
        agentHost_->setAttribute(Qt::WA_TranslucentBackground);
        auto* ah = new QVBoxLayout(agentHost_);
        ah->setContentsMargins(0, 0, 0, 0);
        add(agentHost_);
        // Must be set before showAgent(), which decides by it between the sign-in row and the
        // controls.
        signedIn_ = c.read(accountProvider).signedIn();
        // Signed in, this first call leaves the host empty, as no reply has come yet; loadAgent()
        // calls it again with the settings.
        showAgent();
        if (signedIn_) unawaited(loadAgent(QPointer<AiSection>(this)));

        SRow::Options sessions;
        sessions.icon = kvIcon("devices");
        sessions.title = sk("ai.mcp.sessions");
        sessions.subtitle = sk("ai.mcp.sessions.sub");
        sessions.onTap = [&c] { c.notifier(settingsJumpProvider).to(SettingsSection::account); };
        auto* sessionsRow = new SRow(sessions);
        sessionsRow->setObjectName("ai-mcp-sessions");
        add(new SGroup(std::nullopt, std::nullopt, {sessionsRow}));
    }
    ~AiSection() override { copyTimer_.cancel(); }

private:
    // Sets the missing-key row and the group's footer from the wanted provider and the stored
    // keys. The row shows when the provider takes the user's own key and none is stored for it; an
    // absent key state counts as none stored.
    void refreshProvider() {
        const LlmProvider p = c_.read(wantedLlmProvider);
        const auto keys = c_.read(byokProvider);
        const bool missing = takesOwnKey(p) && !(keys && keys->has(p));
        // The provider is captured by value, so the live label can be worked out again without
        // reaching into the section.
        missing_->setTitle(SLabel::live([p] { return st("ai.provider.missing", {{"name", providerName(p)}}); }));
        missing_->setVisible(missing);
        if (auto* foot = assistant_->footerText()) foot->setText(byokFootText(p));
    }

    void copyAddress() {
        if (!address_) return;
        if (auto* cb = QGuiApplication::clipboard()) cb->setText(*address_);
        Haptics::light();
        copied_ = true;
        copy_->setLabel(st("ai.mcp.copied"));
        copy_->setIcon(kvIcon("check"));
        // A second tap starts the two seconds anew: taps at 0 and 1.5 s bring the old label back
        // at 3.5 s, not at 2 s.
        copyTimer_.cancel();
        QPointer<AiSection> self = this;
        copyTimer_ = tk::Scheduler::current().timer(tk::Millis(2000), [self] {
            if (!self) return;
            self->copied_ = false;
            self->copy_->setLabel(st("ai.mcp.copy"));
            self->copy_->setIcon(kvIcon("content_copy"));
        });
    }

    // Fetches the agent settings once. On failure agent_ stays empty and the controls simply do
    // not appear. `self` must be valid on entry.
    static QCoro::Task<> loadAgent(QPointer<AiSection> self) {
        std::shared_ptr<TessaroV2> api = self->c_.read(tessaroV2Provider);
        Json settings;
        try {
            QCoro::Task<Json> asking = api->agent();
            settings = co_await std::move(asking);
        } catch (...) {
            co_return;
        }
        if (!self) co_return;
        self->agent_ = std::move(settings);
        self->showAgent();
    }
    // Sends a partial change such as {"enabled": false}. The reply is taken as the complete
    // settings and replaces agent_, so the rows show what the service accepted rather than what
    // was tapped.
    static QCoro::Task<> setAgent(QPointer<AiSection> self, Json change) {
        if (!self) co_return;
        std::shared_ptr<TessaroV2> api = self->c_.read(tessaroV2Provider);
        Json settings;
        try {
            QCoro::Task<Json> sending = api->setAgent(std::move(change));
            settings = co_await std::move(sending);
        } catch (...) {
            if (self) self->showAgent();  // back to what the service last said
            co_return;
        }
        if (!self) co_return;
        self->agent_ = std::move(settings);
        self->showAgent();
    }

    // Empties the host and fills it for one of three states: signed out gives the sign-in row, no
    // usable reply gives nothing, and otherwise the switch appears, with a resume row while agents
    // are suspended.
    void showAgent() {
        auto* layout = agentHost_->layout();
        // takeAt() hands over the layout item but does not delete its widget, so the two are
        // disposed of separately.
        while (auto* item = layout->takeAt(0)) {
            if (auto* w = item->widget()) {
                w->hide();
                // Deletion waits for the event loop because the rebuild can be set off by a
                // control in these very rows. Until then hide() keeps the old rows from showing
                // beside the new ones.
                w->deleteLater();
            }
            delete item;
        }
        if (!signedIn_) {
            SRow::Options o;
            o.icon = kvIcon("login");
            const bool known = address_.has_value();
            o.title = SLabel::live([known] { return known ? st("ai.mcp.signin") : L10n::of().errNotAvailable(); });
            auto* row = new SRow(o);
            row->setObjectName("ai-mcp-signin");
            layout->addWidget(new SGroup(std::nullopt, std::nullopt, {row}));
            return;
        }
        if (!agent_ || !agent_->is_object()) return;
        // This reference holds just for the build. The callbacks below capture `self` instead,
        // since agent_ is replaced by each reply.
        const Json& a = *agent_;
        const bool enabled = agentsAllowed(a);
        QPointer<AiSection> self = this;
        auto* on = new SSwitch(sk("priv.agents.on"), sk("priv.agents.on.sub"), enabled, [self](bool v) {
            unawaited(setAgent(self, Json{{"enabled", v}}));
        });
        on->setObjectName("ai-agents-on");
        std::vector<QWidget*> rows{on};
        if (agentsSuspended(a)) {
            auto* resume = new KvButton(st("priv.agents.resume"), [self] {
                unawaited(setAgent(self, Json{{"resume", true}}));
            }, KvButtonKind::secondary);
            resume->setCompact(true);
            resume->setObjectName("ai-agents-resume");
            keyedButton(resume, "priv.agents.resume");
            SRow::Options o;
            o.title = sk("priv.agents.suspended");
            // The reason is optional: a missing one, or one that is not a string, gives an empty
            // subtitle.
            o.subtitle = a.contains("suspended_reason") && a["suspended_reason"].is_string()
                             ? QString::fromStdString(a["suspended_reason"].get<std::string>())
                             : QString();
            o.trailing = resume;
            auto* row = new SRow(o);
            row->setObjectName("ai-agents-suspended");
            rows.push_back(row);
        }
        layout->addWidget(new SGroup(sk("ai.mcp.controls"), std::nullopt, rows));
    }

    tk::ProviderContainer& c_;
    std::optional<QString> address_;
    SGroup* assistant_;
    SRow* missing_;
    // Row 0 is anthropic and row 1 is openai, as the byokProvider listener expects.
    std::vector<KeyRow*> keyRows_;
    KvButton* copy_;
    bool copied_ = false;
    tk::TaskHandle copyTimer_;
    QWidget* agentHost_;
    bool signedIn_ = false;
    // The settings last returned by the service; none until the first reply, and kept when a
    // change fails.
    std::optional<Json> agent_;
};

}  // namespace
}  // namespace ai_section_impl

// The section is created without a parent, so the caller has to place it in a widget that will own
// it.
QWidget* buildAiSection(tk::ProviderContainer& container) { return new ai_section_impl::AiSection(container); }

}  // namespace tessaro
