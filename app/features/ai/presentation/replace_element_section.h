// The image inspector's "Replace" section: a new picture for the selected image layer from a
// picked file, the service's media library or a generated image, keeping the layer's
// position, size, crop and animation. Empty for shape layers.
#pragma once

#include <QPointer>
#include <QWidget>

#include "features/ai/application/ai_runner.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;

namespace tk {
class ProviderContainer;
}

namespace tessaro {

class AiThinking;
class KvButton;

class ReplaceElementSection : public QWidget {
    Q_OBJECT
public:
    ReplaceElementSection(tk::ProviderContainer& container, std::string projectId, std::string layerId,
                          QWidget* parent = nullptr);
    ~ReplaceElementSection() override;

    bool isEmptySection() const { return body_ == nullptr; }
    bool busy() const { return runner_.state().busy; }
    std::optional<QString> error() const { return runner_.state().error; }
    bool promptOpen() const { return promptOpen_; }
    QLineEdit* promptField() const { return prompt_; }

    // "library" or "magnific".
    QCoro::Task<> fromServer(std::string source);
    QCoro::Task<> fromGallery();
    void togglePrompt();

protected:
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    void retext();

    tk::ProviderContainer& container_;
    std::string projectId_;
    std::string layerId_;
    // Busy flag and error line; no retry here: the user presses the button again.
    AiRunner runner_;
    bool promptOpen_ = false;
    QWidget* body_ = nullptr;
    QLabel* hint_ = nullptr;
    KvButton* gallery_ = nullptr;
    KvButton* generate_ = nullptr;
    KvButton* library_ = nullptr;
    QWidget* promptBox_ = nullptr;
    QLineEdit* prompt_ = nullptr;
    KvButton* generateGo_ = nullptr;
    AiThinking* thinking_ = nullptr;
    QLabel* errorLine_ = nullptr;
    QLabel* title_ = nullptr;
};

}  // namespace tessaro
