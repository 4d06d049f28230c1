// The sound library browser of the editor's audio tool panel: the two types,
// a search, the categories of the shown type, one painted scrolling list of
// sounds (preview, add, drag onto the timeline), and the offline or hint line.
// The panel never edits the project: a sound made local is handed to onAdd.
#pragma once

#include "core/ui/kv_access.h"

#include "core/ui/library_drag.h"
#include "features/sfx/application/sound_panel_model.h"
#include "features/sfx/application/sound_preview_controller.h"
#include "features/sfx/application/sound_preview_source.h"
#include "features/sfx/data/sound_library_repo.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/input/pointer_event.h"
#include "toolkit/input/recognizers.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace tessaro {

class KvSearchField;
class KvToast;
class KvChoiceRowBase;

// The list: rows in view only, every piece hit-tested by SoundRowGeometry.
class SoundListView : public QAbstractScrollArea, public KvAccessible {
public:
    struct Callbacks {
        std::function<void(const LibSoundPtr&)> preview;
        std::function<void(const LibSoundPtr&, bool entering)> hover;
        std::function<void(const LibSoundPtr&)> add;
    };
    SoundListView(Callbacks cb, LibraryDropValidNotifier* dropValid, QWidget* parent = nullptr);
    ~SoundListView() override;

    void setRows(std::vector<LibSoundPtr> rows);
    // While loading a spinner shows; an empty list shows `emptyText`.
    void setLoading(bool loading);
    void setEmptyText(QString text);
    void setMarks(std::optional<std::string> playing, std::optional<std::string> adding);
    const std::vector<LibSoundPtr>& rows() const { return rows_; }
    bool loading() const { return loading_; }
    const QString& emptyText() const { return emptyText_; }

    // "snd-<id>", "snd-play-<id>", "snd-add-<id>" in viewport coordinates, rows in view only.
    std::map<std::string, QRect> keyedRects() const;
    // Paints what is in view (what a frame costs), for benchmarks.
    void paintVisible(QPainter& p);
    bool dragging() const { return dragRow_.has_value(); }

    // Each row gives two items, its preview button and its add button ("Add, Rain, 0:12");
    // the arrows move between them, Space or Enter presses the one the keyboard is on.
    QAccessible::Role accessRole() const override { return QAccessible::List; }
    QStringList accessActions() const override { return {}; }
    std::vector<KvAccessItem> accessItems() const override;
    int accessCurrentItem() const override { return current_; }
    void accessActivateItem(int index) override;
    bool claimsKey(const QKeyEvent& e) const override { return kvIsActivateKey(e) || kvIsMoveKey(e); }

    // The drag picture of a sound: its peaks in white, 28 x 18 inside 3 of padding; none
    // without peaks.
    static std::optional<QPixmap> dragPreviewOf(const LibSound& sound);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    SoundRowGeometry geometry() const;
    SoundRowGeometry::Hit hitAt(QPointF viewportPos) const;
    void relayout();
    void setHover(int index);
    void paintRow(QPainter& p, int i, const SoundRowGeometry& g, double top);
    const QImage& iconImage(const QString& name, const QColor& color, double logicalSize);
    // A tap on a round button.
    void activate(SoundRowGeometry::Hit hit);
    void beginDrag(QPoint global);
    void endDrag(std::optional<QPoint> dropAt);

    // A row's texts, measured once per width.
    struct RowText {
        int width = 0;
        QString title, length;
        double lengthWidth = 0;
    };
    const RowText& rowText(const LibSound& s, double width);
    void prepareFonts();
    struct Fonts {
        double scale = 0;
        QFont title, length;
    } fonts_;
    QHash<const LibSound*, RowText> texts_;

    Callbacks cb_;
    LibraryDropValidNotifier* dropValid_;
    std::vector<LibSoundPtr> rows_;
    bool loading_ = false;
    QString emptyText_;
    std::optional<std::string> playing_, adding_;
    int hover_ = -1;
    int current_ = -1;  // item of accessItems() the keyboard is on
    bool ringShown_ = false;
    SoundRowGeometry::Hit pressed_;
    std::optional<int> dragRow_;
    double spin_ = 0;
    tk::ScopedTask spinner_;
    QHash<QString, QImage> icons_;
    tk::input::PointerEventAdapter adapter_;
    std::unique_ptr<tk::input::DelayedDragRecognizer> recognizer_;
};

class SoundLibraryPanel : public QWidget {
public:
    // What the panel reads and plays through; overRepo gives the program's.
    struct Deps {
        std::function<QCoro::Task<SoundCatalogPtr>(std::string lang)> catalog;
        std::function<QCoro::Task<std::string>(LibSoundPtr)> ensure;
        PreviewSourceEnv sources;
        SoundPreviewPlayerFactory players;
        LibraryDropValidNotifier* dropValid = nullptr;

        static Deps overRepo(std::shared_ptr<SoundLibraryRepo> repo, LibraryDropValidNotifier* dropValid);
    };
    struct Options {
        std::string type = "sfx";
        int listHeight = 300;
        std::function<void(const LibSound&, const std::string& ref)> onAdd;
    };

    SoundLibraryPanel(Deps deps, Options options, QWidget* parent = nullptr);
    ~SoundLibraryPanel() override;

    SoundListView* list() const { return list_; }
    KvSearchField* search() const { return search_; }
    const SoundBrowseState& browse() const { return state_; }
    SoundCatalogPtr catalog() const { return catalog_; }
    SoundPreviewController& previews() { return *previews_; }
    SoundAddGate& adds() { return *adds_; }
    // The list's keys in this widget's coordinates.
    std::map<std::string, QRect> keyedRects() const;

    void setType(const std::string& type);
    void setCategory(std::optional<std::string> category);
    void setQuery(const QString& query);

    // The app's 3 s toast over the window.
    static constexpr tk::Millis kToastTime{3000};

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void maybeLoad();
    QCoro::Task<> load(std::string lang);
    void refresh();
    void rebuildCategories();
    void applyTexts();
    void toast(const QString& message);

    Deps deps_;
    Options options_;
    SoundBrowseState state_;
    std::string lang_;
    SoundCatalogPtr catalog_;
    std::unique_ptr<SoundPreviewController> previews_;
    std::unique_ptr<SoundAddGate> adds_;
    KvChoiceRowBase* typeRow_ = nullptr;
    KvSearchField* search_ = nullptr;
    QWidget* categoryHost_ = nullptr;
    KvChoiceRowBase* categoryRow_ = nullptr;
    std::vector<LibCategory> shownCategories_;
    SoundListView* list_ = nullptr;
    QLabel* footer_ = nullptr;
    QWidget* note_ = nullptr;
    QLabel* noteText_ = nullptr;
    QPointer<KvToast> toast_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tessaro
