/*
 * Builds the tool panel as one column with two slots, the tab bar above and the chosen tool's body
 * below. The member tab_ is the single source for both: buildBar() and buildBody() read it, so it
 * has to be set before either runs. A click on the bar comes back through setTab(), which records
 * the tab, moves the bar's highlight and swaps the body. A language change replaces the bar alone.
 */
#include "features/ai/presentation/ai_style_tab.h"
#include "features/ai/presentation/ai_tool_panel.h"

#include "core/ui/kv_retire.h"
#include "features/ai/presentation/ai_assistant_tab.h"
#include "features/ai/presentation/ai_audio_tab.h"
#include "features/ai/presentation/ai_illustrations_tab.h"
#include "features/ai/presentation/ai_languages_tab.h"
#include "features/ai/presentation/ai_translate_tab.h"
#include "features/ai/presentation/ai_voice_tab.h"
#include "features/ai/presentation/ai_zoom_tab.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/editor_screen.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace tessaro {

const std::vector<AiTab>& aiTabs() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Positions double as bar indexes: setTab() turns AiTab::zooms into 4.
    static const std::vector<AiTab> all = {AiTab::assistant, AiTab::style,        AiTab::voice,    AiTab::translate,
                                           AiTab::zooms,     AiTab::illustrations, AiTab::language, AiTab::audio};
    return all;
}

std::string aiTabName(AiTab tab) {
    switch (tab) {
        case AiTab::assistant: return "assistant";
        case AiTab::style: return "style";
        case AiTab::voice: return "voice";
        case AiTab::translate: return "translate";
        case AiTab::zooms: return "zooms";
        case AiTab::illustrations: return "illustrations";
        case AiTab::language: return "language";
        case AiTab::audio: return "audio";
    }
    // Reached only by a value that matches no enumerator. makeTab() falls back to the same tool,
    // while aiTabLabel() gives an empty label.
    return "assistant";
}

std::string aiTabText(AiTab tab) { return "AiTab." + aiTabName(tab); }

QString aiTabLabel(AiTab tab) {
    const L10n& l = L10n::of();
    switch (tab) {
        case AiTab::assistant: return l.aiTabAssistant();
        case AiTab::style: return l.aiTabStyle();
        case AiTab::voice: return l.aiTabVoice();
        case AiTab::translate: return l.aiTabTranslate();
        case AiTab::zooms: return l.aiTabZooms();
        case AiTab::illustrations: return l.aiTabIllustrations();
        case AiTab::language: return l.aiTabLanguage();
        case AiTab::audio: return l.aiTabAudio();
    }
    return {};
}

namespace {

QWidget* makeTab(AiTab tab, const AiTabEnv& env, QWidget* parent) {
    switch (tab) {
        case AiTab::assistant: return new AiAssistantTab(env, parent);
        case AiTab::style: return new AiStyleTab(env, parent);
        case AiTab::voice: return new AiVoiceTab(env, parent);
        case AiTab::translate: return new AiTranslateTab(env, parent);
        case AiTab::zooms: return new AiZoomTab(env, parent);
        case AiTab::illustrations: return new AiIllustrationsTab(env, parent);
        case AiTab::language: return new AiLanguagesTab(env, parent);
        case AiTab::audio: return new AiAudioTab(env, parent);
    }
    return new AiAssistantTab(env, parent);
}

}  // namespace

AiToolPanel::AiToolPanel(AiTabEnv env, AiTab initialTab, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), tab_(initialTab) {
    setObjectName("ai-tool-panel");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // The bar goes first, into the empty column at index 0; the body is then added below it with
    // stretch 1 and takes the spare height.
    buildBar();
    buildBody();
}

void AiToolPanel::buildBar() {
    auto* col = static_cast<QVBoxLayout*>(layout());
    QPointer<AiToolPanel> self(this);
    auto* bar = new KvTabs<AiTab>(
        aiTabs(), tab_, [self](const AiTab& t) {
            if (self) self->setTab(t);
        },
        [](const AiTab& t) { return aiTabLabel(t); }, true, this);
    bar->setObjectName("ai-tabs");
    if (bar_) {
        // replaceWidget() returns the old layout item, which the caller owns. Deleting it leaves
        // the old widget itself alive, so that is retired separately.
        delete col->replaceWidget(bar_, bar);
        kvRetire(bar_);
    } else {
        col->insertWidget(0, bar);
    }
    bar_ = bar;
}

void AiToolPanel::buildBody() {
    auto* col = static_cast<QVBoxLayout*>(layout());
    QWidget* next = makeTab(tab_, env_, this);
    next->setProperty("aiTab", QString::fromStdString(aiTabText(tab_)));
    if (body_) {
        delete col->replaceWidget(body_, next);
        kvRetire(body_);
    } else {
        col->addWidget(next, 1);
    }
    body_ = next;
}

void AiToolPanel::setTab(AiTab tab) {
    // Picking the tab already shown must not rebuild its body, which would lose what was entered
    // there.
    if (tab == tab_) return;
    // Set before the bar and body are touched: buildBody() reads it, and a repeated call for the
    // same tab stops at the check above.
    tab_ = tab;
    if (bar_) bar_->setSelected(static_cast<int>(std::find(aiTabs().begin(), aiTabs().end(), tab) - aiTabs().begin()));
    buildBody();
}

void AiToolPanel::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The labels are read once per bar; a new language gets a new bar over the same tab.
    if (e->type() == QEvent::LanguageChange && bar_) buildBar();
}

}  // namespace tessaro
