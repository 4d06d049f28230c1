// The effects tool panel: the selected effect's inspector, the catalog's
// effects by category with a search, each tile adding its effect in one tap,
// previewing it on the sample scene or dragging it onto the timeline. In clip
// mode (inside the clip inspector) it lists what can cover a whole clip and
// adds exactly over that clip.
#pragma once

#include "features/editor/application/effect_library.h"
#include "core/ui/library_drag.h"
#include "toolkit/async/subscription.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tessaro {

class EditorScreen;
class EffectInspector;
class CatalogTabs;
class KvSearchField;
class LibraryTileGrid;

class EffectsToolPanel : public QWidget {
public:
    // `clipRange` present: clip mode, asked at every build and add.
    using ClipRange = std::function<std::optional<EffectRange>()>;
    EffectsToolPanel(EditorScreen& page, ClipRange clipRange = {}, QWidget* parent = nullptr);

    void refresh();
    void setCategory(const std::optional<std::string>& category);
    void setQuery(const QString& query);
    // Adds the effect as the tile's tap does.
    void add(const EffectDef& def);
    const EffectListing& listing() const { return listing_; }
    EffectInspector* inspector() const { return inspector_; }
    // The painted grid ("effects-grid"); none until the catalog is read.
    LibraryTileGrid* grid() const { return grid_; }

private:
    void relist();
    void rebuildGrid();
    void syncHighlights();
    bool clipMode() const { return bool(clipRange_); }
    void openPreview(const EffectListItem& item);

    EditorScreen& page_;
    ClipRange clipRange_;
    std::optional<std::string> category_;
    QString query_;
    EffectListing listing_;
    std::vector<std::string> shownIds_;
    std::vector<std::string> tabIds_;
    QWidget *inspectorHolder_ = nullptr, *tabsHolder_ = nullptr, *gridHolder_ = nullptr;
    EffectInspector* inspector_ = nullptr;
    std::string inspectedId_;
    CatalogTabs* tabs_ = nullptr;
    KvSearchField* search_ = nullptr;
    QLabel *caption_ = nullptr, *noResults_ = nullptr;
    LibraryTileGrid* grid_ = nullptr;
    std::vector<tk::Subscription> subs_;
};

struct EffectTileActions {
    std::function<void(const EffectListItem&)> onTap, onPreview;
};
// The grid of effect tiles ("effects-grid", tiles "fx-tile-<entry id>"): thumbs outside clip
// mode; icons, "clip-fx-tile-<entry id>" and no drag in it.
LibraryTileGrid* buildEffectGrid(const std::vector<EffectListItem>& items, bool clipMode, LibraryDropValidNotifier* valid,
                         EffectTileActions actions, QWidget* parent = nullptr);

// The rail's effects, brand and audio panels.
QWidget* buildEffectsToolPanel(EditorScreen& page, QWidget* parent);
QWidget* buildBrandToolPanel(EditorScreen& page, QWidget* parent);
QWidget* buildAudioToolPanel(EditorScreen& page, QWidget* parent);
// The effects library in clip mode for a clip on the main track (the clip inspector's).
QWidget* buildClipEffectsLibrary(EditorScreen& page, int clipIndex, QWidget* parent);
// The text templates; a tap adds one at the playhead.
QWidget* buildTextTemplatesGrid(EditorScreen& page, QWidget* parent);

}  // namespace tessaro
