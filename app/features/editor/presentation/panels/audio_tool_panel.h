// The audio tool panel: the selected audio layer's inspector, the project's
// background music, the automatic sound effects, the sound library and the
// import of an audio file as a voice-over layer.
#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tessaro {

class EditorScreen;
class KvButton;
class KvRowSwitch;
class KvSlider;

class AudioToolPanel : public QWidget {
public:
    explicit AudioToolPanel(EditorScreen& page, QWidget* parent = nullptr);
    void refresh();
    // The music button: picks, copies and sets the track (one step).
    QCoro::Task<> pickMusic();
    void removeMusic();
    // Picks, copies and adds a voice-over layer over the whole timeline.
    QCoro::Task<> importVoice();

private:
    void rebuild();
    std::string shapeKey() const;
    // The picked audio file copied into the project, or none.
    QCoro::Task<std::optional<std::string>> pickAudio();
    EditorScreen& page_;
    std::string shape_;
    bool built_ = false;
    QVBoxLayout* col_ = nullptr;
    QWidget* body_ = nullptr;
    QLabel* musicName_ = nullptr;
    KvButton* musicButton_ = nullptr;
    KvRowSwitch *ducking_ = nullptr, *autoSfx_ = nullptr;
    KvSlider* volume_ = nullptr;
};

}  // namespace tessaro
