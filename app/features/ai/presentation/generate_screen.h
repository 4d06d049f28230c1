// The prompt-to-video screen at "/generate": a prompt, a video type, a style, the generation
// settings and a live preview; it starts one job per variant and follows the first one until
// the finished project opens in the editor. The jobs run on in the background.
#pragma once

#include "features/ai/application/generate_screen_model.h"
#include "features/ai/domain/video_style.h"
#include "features/shell/application/shell_navigation.h"
#include "toolkit/async/subscription.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace tk {
class ProviderContainer;
class Router;
}  // namespace tk

namespace tessaro {

class AiThinking;
class GenSettingsPanel;
class KvButton;
class SText;
class StylePicker;
class StylePreview;

class GenerateScreen : public QWidget {
    Q_OBJECT
public:
    enum class Arrangement { compact, columns, row, column };

    GenerateScreen(tk::ProviderContainer& container, tk::Router& router, QWidget* parent = nullptr);
    ~GenerateScreen() override;

    GenerateScreenModel& model() { return *model_; }
    QPlainTextEdit* promptField() const { return prompt_; }
    GenSettingsPanel* panel() const { return panel_; }
    KvButton* goButton() const { return go_; }
    StylePicker* picker() const { return picker_; }
    StylePreview* preview() const { return preview_; }
    Arrangement arrangement() const { return arrangement_; }
    // The arrangement for a shell mode and an available size (logical units).
    static Arrangement arrangementFor(bool compact, bool sidebar, double width);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    class Prompt;
    class PreviewBox;
    class Actions;
    void refresh();
    void rebuildPanel();
    void rebuildStyles();
    void arrange(bool force = false);
    ShellMode shellMode() const;
    std::optional<VideoStyle> selectedStyle() const;
    QString backgroundImage() const;
    std::optional<std::pair<BrandSpec, std::string>> brandKit() const;
    void watchFollowed();

    tk::ProviderContainer& container_;
    tk::Router& router_;
    std::unique_ptr<GenerateScreenModel> model_;
    std::optional<VideoStyleList> styles_;
    std::optional<QString> stylesError_;
    int shownRestore_ = -1;
    std::optional<Json> shownVoices_;
    std::optional<std::string> followed_;
    Arrangement arrangement_ = Arrangement::column;
    bool arranged_ = false;

    QWidget* root_ = nullptr;  // the current arrangement's container
    QPlainTextEdit* prompt_;
    QWidget* kind_;
    QWidget* kinds_;
    QWidget* styleSection_;
    QWidget* styleHost_;
    StylePicker* picker_ = nullptr;
    GenSettingsPanel* panel_ = nullptr;
    QWidget* panelHost_;
    PreviewBox* previewBox_;
    StylePreview* preview_ = nullptr;
    Actions* actions_;
    KvButton* go_ = nullptr;
    std::vector<tk::Subscription> subs_;
    tk::Subscription followSub_;
};

}  // namespace tessaro
