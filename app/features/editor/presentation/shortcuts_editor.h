// The shortcuts editor: every editor action with its key combinations, to
// search, record, remove and reset. Changes are stored at once through
// saveBindings, so the page, the menus and the rail follow them.
#pragma once

#include "features/editor/application/shortcuts_editor_model.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/provider.h"

#include "core/ui/kv_pressable.h"
#include "core/ui/kv_tween.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

class QVBoxLayout;

namespace tessaro {

class KvSheet;
class SField;
class SText;

// One key combination as a chip. Pressable only with `onTap`; a small cross
// only with `onRemove`.
class KeyCap : public KvPressable {
public:
    KeyCap(const QString& label, std::function<void()> onTap, std::function<void()> onRemove, bool active,
           const QString& removeTooltip, QWidget* parent = nullptr);
    QString label() const { return label_; }
    bool isCapActive() const { return active_; }
    // The cross, when there is one.
    KvPressable* removeButton() const { return remove_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Eases the decoration over from the other state (140 ms), when the cap
    // it replaces showed it.
    void animateFrom(bool wasActive);
    // 0 inactive, 1 active.
    double activeMix() const { return tween_.value(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString label_;
    bool active_;
    KvPressable* remove_ = nullptr;
    KvTween tween_;
    mutable QSize hint_;
    mutable double hintFactor_ = -1, hintTextFactor_ = -1;
};

// The widget that takes the keys while a combination is recorded. It claims
// every shortcut while recording, so menu shortcuts and the editor's own key
// filter never act on a key being recorded, and takes Tab before focus moves.
class ShortcutRecorderFocus : public QWidget {
public:
    explicit ShortcutRecorderFocus(QWidget* parent = nullptr);
    // Answers whether the key was taken; only called while recording.
    std::function<bool(QKeyEvent&)> onKey;
    std::function<bool()> recording;

protected:
    bool event(QEvent* e) override;
};

class ShortcutsEditor : public QWidget {
public:
    ShortcutsEditor(tk::ProviderContainer& container, bool scrollable, QWidget* parent = nullptr);
    ~ShortcutsEditor() override;

    const ShortcutRecorder& recorder() const { return recorder_; }
    QWidget* recorderFocus() const { return focus_; }
    SField* searchField() const { return search_; }
    // The rows now shown, in order.
    const std::vector<ShortcutRowModel>& rows() const { return rows_; }

    void startRecording(EditorAction a, std::size_t slot);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void changeEvent(QEvent* e) override;

private:
    void rebuild();
    void resetView();
    int contentHeight(int width) const;
    QWidget* buildRow(const ShortcutRowModel& m);
    void save(const ShortcutBindings& b);
    bool onKey(QKeyEvent& e);
    const ShortcutBindings& bindings() const;

    tk::ProviderContainer& container_;
    ShortcutRecorder recorder_;
    ShortcutRecorderFocus* focus_ = nullptr;
    SField* search_ = nullptr;
    SText* hint_ = nullptr;
    QWidget* column_ = nullptr;
    bool scrollable_;
    QVBoxLayout* bodyHost_ = nullptr;
    QPointer<QWidget> body_;
    std::vector<ShortcutRowModel> rows_;
    std::map<std::string, bool> wasActive_;  // the caps the row being replaced showed
    struct RowHolder {
        QWidget* widget = nullptr;  // lives in a group while shown, parentless otherwise
        QPointer<QWidget> row;
        std::optional<ShortcutRowModel> model;
    };
    std::map<EditorAction, RowHolder> holders_;
    std::vector<std::string> shape_;  // what the groups were built for
    tk::Subscription bindingsSub_;
    bool saving_ = false;
};

// The editor in a sheet titled "Keyboard shortcuts", at most 720 wide and its
// content at most 78 % of the window's height. A second call while it is open
// answers the open one.
KvSheet* showShortcutsSheet(QWidget* context, tk::ProviderContainer& container);

}  // namespace tessaro
