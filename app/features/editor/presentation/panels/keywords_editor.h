// The text inspector's keywords tab: the layer's words as chips to highlight,
// phrases, automatic picks, the shared keyword colour and the fine-tuning of
// one keyword. It never writes the layer: every change is a style transform
// handed to its host.
#pragma once

#include "model/layer.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace tessaro {

class KvColorPicker;
class KvSlider;

class KeywordsEditor : public QWidget {
public:
    using StyleFn = std::function<TextStyleSpec(const TextStyleSpec&)>;
    KeywordsEditor(std::shared_ptr<const TextLayer> layer, std::function<void(StyleFn, bool history)> onStyle,
                   std::function<void()> onStart, std::vector<Argb> swatches, QWidget* parent = nullptr);
    void setLayer(std::shared_ptr<const TextLayer> layer);
    const std::optional<std::string>& selected() const { return selected_; }

    // The edits, as the controls call them.
    void tapWord(const std::string& word);
    void longPressWord(const std::string& word);
    void submitPhrase(const QString& text);
    void pickForMe();
    void clearAll();

private:
    void rebuildChips();
    void rebuildTune();
    void setKeywords(KeywordList list);
    std::shared_ptr<const TextLayer> layer_;
    std::function<void(StyleFn, bool)> onStyle_;
    std::function<void()> onStart_;
    std::vector<Argb> swatches_;
    std::optional<std::string> selected_;
    std::string chipsKey_, tuneKey_;
    QWidget* chips_ = nullptr;
    QVBoxLayout* chipsHost_ = nullptr;
    QLineEdit* phrase_ = nullptr;
    QWidget* clear_ = nullptr;
    KvColorPicker* allColor_ = nullptr;
    QVBoxLayout* tuneHost_ = nullptr;
    QWidget* tune_ = nullptr;
    KvColorPicker* tuneColor_ = nullptr;
    KvSlider* tuneSize_ = nullptr;
};

}  // namespace tessaro
