// The caption block inspector: the block's text, its span on the output
// timeline, its highlighted words, and split, merge and delete.
#pragma once

#include "model/caption.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QPlainTextEdit;
class QVBoxLayout;

namespace tessaro {

class EditorScreen;
class KvNumberField;

// The block's text, its span, its highlighted words, and split, merge and delete.
class CaptionBlockEditor : public QWidget {
public:
    CaptionBlockEditor(EditorScreen& page, CaptionLine block, QWidget* parent = nullptr);
    // The block as the project now cuts it (same first word).
    void setBlock(CaptionLine block);
    QPlainTextEdit* textField() const { return text_; }
    void commitText();
    void split();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildLower();
    void submitSpan(std::optional<double> startS, std::optional<double> endS);
    EditorScreen& page_;
    CaptionLine block_;
    QPlainTextEdit* text_ = nullptr;
    QVBoxLayout* lowerHost_ = nullptr;
    QWidget* lower_ = nullptr;
    std::string lowerKey_;
    std::vector<std::function<void()>> updaters_;
};

// The block editor, then a hint about editing blocks on the timeline.
class CaptionInspector : public QWidget {
public:
    CaptionInspector(EditorScreen& page, CaptionLine block, QWidget* parent = nullptr);
    void setBlock(CaptionLine block) { editor_->setBlock(std::move(block)); }
    QPlainTextEdit* textField() const { return editor_->textField(); }
    void commitText() { editor_->commitText(); }
    void split() { editor_->split(); }

private:
    CaptionBlockEditor* editor_;
};

}  // namespace tessaro
