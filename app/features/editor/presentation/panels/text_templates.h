// The grid of text templates: each tile an animated miniature of its preset
// that can be previewed large, picked with a tap (handed to the owner) or
// dragged onto the timeline.
#pragma once

#include "features/catalog/domain/app_catalog.h"
#include "model/layer.h"
#include "toolkit/async/scheduler.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/provider.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tessaro {

class CatalogTabs;
class LibraryTileGrid;

// The entry's sample text styled by its preset, 0..4000 ms; `id` is "thumb_<id>" or "prev_<id>".
std::shared_ptr<const TextLayer> textTemplateSample(const CatalogEntry& entry, std::string id);

// Paints a text layer fitted on the 1080 × 840 reference frame onto a canvas `size` wide; nothing else.
class ThumbPainter {
public:
    explicit ThumbPainter(std::shared_ptr<const TextLayer> layer);
    void paint(QPainter& p, QSizeF size, std::int64_t t) const;
    double fit() const { return fit_; }

private:
    std::shared_ptr<const TextLayer> layer_;
    double fit_ = 1;
};

class LayerStyleThumb : public QWidget {
public:
    LayerStyleThumb(std::shared_ptr<const TextLayer> layer, double width, bool autoplay, QWidget* parent = nullptr);
    ~LayerStyleThumb() override;
    void followHover(QWidget* w);
    void setHovered(bool on);
    void advance(std::int64_t elapsedMs);
    std::int64_t shownMs() const { return shown_; }
    bool ticking() const { return tick_.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    ThumbPainter painter_;
    std::int64_t end_;
    double width_;
    std::int64_t shown_;
    tk::Millis started_{0};
    tk::TaskHandle tick_;
};

class TextTemplatesGrid : public QWidget {
public:
    using OnPick = std::function<void(const CatalogEntry&)>;
    TextTemplatesGrid(tk::ProviderContainer& container, OnPick onPick, QWidget* parent = nullptr);
    void setCategory(const std::optional<std::string>& category);
    const CatalogEntryList& entries() const { return entries_; }
    // The painted grid ("text-templates-grid", tiles "text-tile-<entry id>").
    LibraryTileGrid* grid() const { return grid_; }

private:
    void relist();
    void openPreview(const CatalogEntryPtr& entry);
    tk::ProviderContainer& container_;
    OnPick onPick_;
    std::optional<std::string> category_;
    CatalogEntryList entries_;
    std::vector<std::string> shownIds_, tabIds_;
    QWidget *tabsHolder_ = nullptr, *gridHolder_ = nullptr;
    LibraryTileGrid* grid_ = nullptr;
    CatalogTabs* tabs_ = nullptr;
    tk::Subscription sub_;
};

}  // namespace tessaro
