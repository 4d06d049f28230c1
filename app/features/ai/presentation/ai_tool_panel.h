// The editor's AI tool panel: a tab bar over the eight AI tools and the body of the chosen one.
// Switching tabs discards the old body and its state.
#pragma once

#include "features/ai/presentation/ai_ctx.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tessaro {

class KvTabsBar;

enum class AiTab { assistant, style, voice, translate, zooms, illustrations, language, audio };

// The tab bar's order.
const std::vector<AiTab>& aiTabs();
// "assistant", "style", …
std::string aiTabName(AiTab tab);
// "AiTab.assistant", …
std::string aiTabText(AiTab tab);
QString aiTabLabel(AiTab tab);

class AiToolPanel : public QWidget {
    Q_OBJECT
public:
    AiToolPanel(AiTabEnv env, AiTab initialTab = AiTab::assistant, QWidget* parent = nullptr);

    AiTab tab() const { return tab_; }
    void setTab(AiTab tab);
    QWidget* body() const { return body_; }
    KvTabsBar* bar() const { return bar_; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void buildBar();
    void buildBody();

    AiTabEnv env_;
    AiTab tab_;
    KvTabsBar* bar_ = nullptr;
    QWidget* body_ = nullptr;
};

}  // namespace tessaro
