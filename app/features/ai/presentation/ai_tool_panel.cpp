#include "features/ai/presentation/ai_style_tab.h"
#include "features/ai/presentation/ai_tool_panel.h"

#include "core/ui/kv_retire.h"
#include "features/ai/presentation/ai_assistant_tab.h"
#include "features/ai/presentation/ai_translate_tab.h"
#include "features/ai/presentation/ai_voice_tab.h"
#include "features/editor/presentation/editor_screen.h"
#include "core/ui/panel_controls.h"
#include "features/editor/presentation/panels/panel_slots.h"
#include "features/editor/presentation/tool_panel_registry.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace tessaro {

const std::vector<AiTab>& aiTabs() {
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

std::map<AiTab, AiTabFactory>& aiTabFactories() {
    static std::map<AiTab, AiTabFactory> factories;
    return factories;
}

AiToolPanel::AiToolPanel(AiTabEnv env, AiTab initialTab, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), tab_(initialTab) {
    setObjectName("ai-tool-panel");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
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
        col->replaceWidget(bar_, bar);
        kvRetire(bar_);
    } else {
        col->insertWidget(0, bar);
    }
    bar_ = bar;
}

void AiToolPanel::buildBody() {
    auto* col = static_cast<QVBoxLayout*>(layout());
    QWidget* next = nullptr;
    const auto& f = aiTabFactories();
    const auto it = f.find(tab_);
    if (it != f.end() && it->second) next = it->second(env_, this);
    if (!next) next = slotPlaceholder(QString::fromStdString("ai-" + aiTabName(tab_)), this);
    next->setProperty("aiTab", QString::fromStdString(aiTabText(tab_)));
    if (body_) {
        col->replaceWidget(body_, next);
        kvRetire(body_);
    } else {
        col->addWidget(next, 1);
    }
    body_ = next;
}

void AiToolPanel::setTab(AiTab tab) {
    if (tab == tab_) return;
    tab_ = tab;
    if (bar_) bar_->setSelected(static_cast<int>(std::find(aiTabs().begin(), aiTabs().end(), tab) - aiTabs().begin()));
    buildBody();
}

void AiToolPanel::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The labels are read once per bar; a new language gets a new bar over the same tab.
    if (e->type() == QEvent::LanguageChange && bar_) buildBar();
}

AiTabEnv aiTabEnvOf(EditorScreen& page) {
    AiTabEnv env;
    env.container = &page.container();
    env.projectId = page.projectId();
    env.router = page.router();
    QPointer<EditorScreen> pg(&page);
    std::weak_ptr<bool> alive = page.model().aliveFlag();
    env.playhead = [pg, alive]() -> std::int64_t {
        auto a = alive.lock();
        if (!a || !*a || !pg) return 0;
        return pg->playerHandle().position();
    };
    return env;
}

void installAiPanels() {
    auto& tabs = aiTabFactories();
    tabs[AiTab::assistant] = [](const AiTabEnv& env, QWidget* parent) -> QWidget* {
        return new AiAssistantTab(env, parent);
    };
    tabs[AiTab::voice] = [](const AiTabEnv& env, QWidget* parent) -> QWidget* { return new AiVoiceTab(env, parent); };
    tabs[AiTab::translate] = [](const AiTabEnv& env, QWidget* parent) -> QWidget* {
        return new AiTranslateTab(env, parent);
    };
    tabs[AiTab::style] = [](const AiTabEnv& env, QWidget* parent) -> QWidget* { return new AiStyleTab(env, parent); };
    toolPanelFactories()[EditorTool::ai] = [](EditorScreen& page, QWidget* parent) -> QWidget* {
        return new AiToolPanel(aiTabEnvOf(page), AiTab::assistant, parent);
    };
}

}  // namespace tessaro
