// The row of chips under an inspector's heading (lock, hide, rename, copy,
// save and paste a style) and the "My styles" row of saved styles.
#pragma once

#include "features/editor/application/inspector_sections_model.h"
#include "features/editor/application/layer_panel_ctx.h"
#include "features/editor/application/user_styles.h"
#include "toolkit/async/subscription.h"

#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tessaro {

class KitChip;

// Chips laid out left to right, wrapping onto new lines.
class KitWrap : public QWidget {
public:
    explicit KitWrap(double gap = 8, QWidget* parent = nullptr);
    void setItems(std::vector<QWidget*> items);
    const std::vector<QWidget*>& items() const { return items_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int flow(int width, bool place) const;
    double gap_;
    std::vector<QWidget*> items_;
};

class LayerMetaBar : public QWidget {
public:
    LayerMetaBar(LayerPanelCtx ctx, LayerPtr layer, UserStyles& styles, QWidget* parent = nullptr);
    // The chip of a kind, or none while it is not shown.
    KitChip* chip(MetaChip kind) const;
    void refresh();

private:
    LayerPtr current() const;
    LayerPanelCtx ctx_;
    LayerPtr input_;
    UserStyles& styles_;
    std::string key_;
    KitWrap* wrap_ = nullptr;
    std::vector<std::pair<MetaChip, KitChip*>> chips_;
    tk::Subscription sub_;
};

class UserStylesRow : public QWidget {
public:
    UserStylesRow(LayerPanelCtx ctx, std::set<std::string> types, UserStyles& styles,
                  std::function<void(const UserStyle&)> onPick = {}, QWidget* parent = nullptr);
    std::vector<KitChip*> chips() const;
    void refresh();

private:
    LayerPanelCtx ctx_;
    std::set<std::string> types_;
    UserStyles& styles_;
    std::function<void(const UserStyle&)> onPick_;
    QWidget* body_ = nullptr;
    KitWrap* wrap_ = nullptr;
    tk::Subscription sub_;
};

}  // namespace tessaro
