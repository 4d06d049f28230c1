/*
 * Builds a narrow column of tool buttons inside a scroll area and keeps it in step with the shared
 * tool state. The constructor makes the buttons once, in groups parted by dividers, and files them
 * by tool in buttons_. apply() then sets label, shortcut, active mark and handlers on each of
 * them. It runs after setProps(), on a language change and whenever the canvas tool or the rail
 * mode changes. A tap only calls selectRailTool(); the highlight is taken from activeRailTool() in
 * apply().
 */
#include "features/editor/presentation/chrome/tool_rail_view.h"

#include "core/theme/kv_scale.h"
#include "core/ui/glass.h"
#include "core/ui/kv_overlay.h"
#include "features/editor/presentation/chrome/chrome_button.h"
#include "features/catalog/domain/shape_vocabulary.h"
#include "l10n/l10n.h"

#include <QEvent>
#include <QVBoxLayout>

namespace tessaro {

ToolRail::ToolRail(ToolRailProps props, QWidget* parent) : QScrollArea(parent), props_(std::move(props)) {
    setObjectName(QStringLiteral("tool-rail"));
    setFrameShape(QFrame::NoFrame);
    // Both bars are hidden so that they take no room from the 32-wide rail; a rail taller than its
    // window can still be scrolled with the wheel.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    auto* glass = new Glass(this);
    auto* column = new QWidget(glass);
    glass->setChild(column);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, KvScale::ipx(4), 0, KvScale::ipx(4));
    col->setSpacing(0);
    const std::vector<std::vector<RailTool>> groups = {
        {RailTool::select, RailTool::hand},
        {RailTool::brush, RailTool::pen, RailTool::shapes, RailTool::text},
        {RailTool::crop, RailTool::split, RailTool::mask},
        {RailTool::eyedropper}};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (g > 0) col->addWidget(new ChromeDivider(false, 18, 5, column), 0, Qt::AlignHCenter);
        for (RailTool t : groups[g]) {
            ChromeButtonLook look;
            look.width = 32;
            look.height = 30;
            look.radius = 7;
            look.iconSize = 17;
            look.marginX = 0;
            look.marginBottom = 2;
            look.cornerTriangle = t == RailTool::shapes;
            look.animMs = 180;
            auto* b = new ChromeButton(look, column);
            // The name is passed with its length, so it needn't end in a null character.
            b->setObjectName(QStringLiteral("rail-") + QString::fromLatin1(railToolName(t).data(),
                                                                            qsizetype(railToolName(t).size())));
            b->setIcon(chromeIcon(railToolIcon(t)));
            b->setTooltipDelay(400);
            buttons_[t] = b;
            col->addWidget(b, 0, Qt::AlignHCenter);
        }
    }
    // Takes up the spare height at the bottom, which keeps the buttons packed at the top.
    col->addStretch(1);
    glass->setFixedWidth(KvScale::ipx(32));
    setWidget(glass);
    // setWidget turns the fill on, and the glass paints no background of its own: the
    // rounded panel's corners and what shows through it would be left unpainted.
    glass->setAutoFillBackground(false);
    setFixedWidth(KvScale::ipx(32));
    // Two sources are watched because the active tool can change through either the canvas tool or
    // the rail mode.
    toolSub_ = canvasToolNotifier().addListener([this] { apply(); });
    modeSub_ = railModeNotifier().addListener([this] { apply(); });
    apply();
}

void ToolRail::setProps(ToolRailProps props) {
    props_ = std::move(props);
    apply();
}

// Gives null for a tool that is not in one of the constructor's groups.
ChromeButton* ToolRail::button(RailTool tool) const {
    auto it = buttons_.find(tool);
    return it == buttons_.end() ? nullptr : it->second;
}

KvContextMenu* ToolRail::openShapesMenu() {
    const L10n& l10n = L10n::of();
    std::vector<KvMenuItem> items;
    // The menu actions hold their own copy of the callback and don't capture the rail, so they
    // don't depend on props_ staying as it is while the menu is open.
    auto add = props_.host.addShape;
    for (const char* kind : railQuickShapes()) {
        KvMenuItem m;
        m.label = shapeLabel(kind, l10n);
        m.icon = chromeIcon(railShapeIcon(kind));
        const std::string k = kind;
        m.action = [add, k] {
            if (add) add(k);
        };
        items.push_back(std::move(m));
    }
    items.push_back(KvMenuItem::separator());
    KvMenuItem all;
    all.label = l10n.railAllShapes();
    all.icon = chromeIcon(railToolIcon(RailTool::shapes));
    all.action = props_.host.openShapes;
    items.push_back(std::move(all));
    ChromeButton* b = button(RailTool::shapes);
    // Opens the menu level with the button's top and 6 scaled pixels to the right of it. The
    // shapes button is in the constructor's groups, so the pointer is not null.
    const QPoint at = b->mapToGlobal(QPoint(b->width() + KvScale::ipx(6), 0));
    return showKvContextMenu(this, at, std::move(items));
}

void ToolRail::apply() {
    const L10n& l10n = L10n::of();
    const RailTool active = activeRailTool();
    for (auto& [tool, b] : buttons_) {
        const bool enabled = railToolEnabled(tool, props_.host);
        // A disabled tool shows no shortcut.
        const auto key = enabled ? railKeyOf(tool, props_.bindings, props_.singleKeys) : std::nullopt;
        b->setLabel(railButtonLabel(tool, props_.host, l10n), key);
        b->setActive(tool == active);
        if (enabled) {
            // A plain copy for the lambda to capture, so each handler keeps its own tool. The host
            // is read from props_ at tap time, not copied.
            const RailTool t = tool;
            b->setOnTap([this, t] { selectRailTool(t, props_.host); });
        } else {
            b->setOnTap(nullptr);
        }
        // Set whether or not the tool is enabled, so the quick shapes menu doesn't depend on the
        // button's tap handler.
        if (tool == RailTool::shapes) b->setOnSecondary([this] { openShapesMenu(); });
    }
}

void ToolRail::changeEvent(QEvent* e) {
    // The labels are translated when they are set, so they have to be set again.
    if (e->type() == QEvent::LanguageChange) apply();
    QScrollArea::changeEvent(e);
}

}  // namespace tessaro
