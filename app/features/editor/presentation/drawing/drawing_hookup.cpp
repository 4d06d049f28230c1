/*
 * Connects the drawing tools to one editor preview and keeps them in step with the selected canvas
 * tool. A tool change syncs the surface, reapplies the view transform, and either creates or
 * updates the floating toolbar or, for the select tool, removes it. While a drawing tool is on, an
 * application-wide event filter offers keys to the pen first, but only when the hidden focus
 * widget has the focus. Calls that reach into the page from callbacks first check its alive flag,
 * because the page may go away before this object does.
 */
#include "features/editor/presentation/drawing/drawing_hookup.h"

#include "core/ui/kv_overlay.h"
#include "features/editor/application/editor_page_model.h"
#include "features/editor/presentation/canvas/preview_view.h"
#include "features/editor/presentation/drawing/drawing_toolbar.h"
#include "features/editor/presentation/drawing/drawing_viewport.h"
#include "features/editor/presentation/editor_screen.h"
#include "l10n/l10n.h"
#include "toolkit/async/scheduler.h"

#include <QApplication>
#include <QKeyEvent>

namespace tessaro {
namespace drawing_hookup_impl {
namespace {

// Turns the pen's menu keys into translated text. A key not listed here is shown as it is, so a
// new menu entry needs a line here too.
QString penMenuLabel(const std::string& key) {
    const L10n& l = L10n::of();
    if (key == "penMenuToCorner") return l.penMenuToCorner();
    if (key == "penMenuToSmooth") return l.penMenuToSmooth();
    if (key == "penMenuDeletePoint") return l.penMenuDeletePoint();
    if (key == "penMenuClose") return l.penMenuClose();
    if (key == "penMenuDuplicate") return l.penMenuDuplicate();
    if (key == "penMenuProperties") return l.penMenuProperties();
    if (key == "drawFinish") return l.drawFinish();
    if (key == "drawCancel") return l.drawCancel();
    return QString::fromStdString(key);
}

}  // namespace
}  // namespace drawing_hookup_impl

using namespace drawing_hookup_impl;

DrawingHookup::DrawingHookup(EditorScreen& page, PreviewView& preview)
    : QObject(&preview), page_(page), preview_(preview), surface_(tk::Scheduler::current()),
      pageAlive_(page.model().aliveFlag()) {
    // drawingHookupOf finds this object by this name, so the two strings must stay equal.
    setObjectName("drawing-hookup");
    // Stylus hover without a press draws the pen's rubber band.
    preview_.setAttribute(Qt::WA_TabletTracking);

    focus_ = new QWidget(&preview_);
    focus_->setObjectName("canvas-draw");
    focus_->setFocusPolicy(Qt::ClickFocus);
    // This one-pixel widget exists to hold the keyboard focus; mouse events pass through it to the
    // preview.
    focus_->setAttribute(Qt::WA_TransparentForMouseEvents);
    focus_->setGeometry(0, 0, 1, 1);
    focus_->show();

    surface_.attach(preview_.canvas());
    DrawingTool& tool = surface_.tool();
    // The callback holds a QPointer, so a focus request after the widget is destroyed does
    // nothing.
    QPointer<QWidget> focus = focus_;
    tool.requestFocus = [focus] {
        if (focus) focus->setFocus(Qt::OtherFocusReason);
    };
    PreviewView* view = &preview_;
    tool.showMenu = [view](std::vector<PenMenuEntry> entries, QPoint global) {
        std::vector<KvMenuItem> items;
        for (PenMenuEntry& e : entries) {
            // An entry with an empty key stands for a separator line.
            if (e.key.empty()) {
                items.push_back(KvMenuItem::separator());
                continue;
            }
            items.push_back(KvMenuItem{.label = penMenuLabel(e.key), .action = std::move(e.run),
                                       .destructive = e.destructive});
        }
        showKvContextMenu(view, global, std::move(items));
    };

    viewport_ = new DrawingViewport(&preview_, tk::Scheduler::current());
    viewport_->logic().setSize(preview_.size());
    // The callback keeps a weak reference, so it does not prolong the flag's life; an expired flag
    // and a false one both mean the page is gone.
    std::weak_ptr<bool> alive = pageAlive_;
    EditorScreen* pg = &page_;
    viewport_->onThreeFingerTap = [pg, alive] {
        const auto a = alive.lock();
        if (!a || !*a) return;
        const EditorStatePtr s = pg->controller().state();
        if (s && s->canUndo()) pg->controller().undo();
    };
    viewport_->onViewChanged = [this] { applyView(); };

    preview_.installEventFilter(this);
    subs_.push_back(canvasToolNotifier().addListener([this] { toolChanged(); }));
    // Brings the toolbar, filter and view in line with the tool that is already selected, without
    // waiting for a change.
    toolChanged();
}

DrawingHookup::~DrawingHookup() {
    qApp->removeEventFilter(this);
    preview_.removeEventFilter(this);
}

bool DrawingHookup::pageAlive() const {
    const auto a = pageAlive_.lock();
    return a && *a;
}

// Gives an empty palette when the page is gone or there is no state, project or brand, so the
// toolbar can be built in any of those cases.
std::vector<Argb> DrawingHookup::palette() const {
    if (!pageAlive()) return {};
    const EditorStatePtr s = page_.controller().state();
    const ProjectPtr p = s ? s->project() : nullptr;
    if (!p || !p->brand()) return {};
    return p->brand()->palette;
}

void DrawingHookup::toolChanged() {
    const CanvasTool tool = canvasToolNotifier().value();
    // The tool change reaches the pen and the brush now, not at the next paint.
    surface_.sync();
    applyView();
    if (tool == CanvasTool::select) {
        // Its colour card goes with it.
        if (toolbar_) delete toolbar_.data();
        // With the select tool on, keys need no interception; the filter on the preview itself
        // stays, as it is a separate installation.
        qApp->removeEventFilter(this);
        return;
    }
    // Installed last, so the pen sees its keys before the editor's own filter.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    if (!toolbar_) {
        toolbar_ = new DrawingToolbar(tool, palette(), &preview_);
        toolbar_->onViewChanged = [this] { applyView(); };
        toolbar_->show();
    } else {
        toolbar_->setTool(tool);
        toolbar_->setPalette(palette());
    }
    toolbar_->raise();
    placeToolbar();
}

void DrawingHookup::applyView() {
    const CanvasView v = DrawingTools::view;
    // Scales first and then shifts: with zoom 2 and dx 10, x = 100 lands at 210.
    preview_.setViewTransform(QTransform(v.zoom, 0, 0, v.zoom, v.dx, v.dy));
    if (toolbar_) toolbar_->refresh();
}

void DrawingHookup::placeToolbar() {
    if (!toolbar_) return;
    toolbar_->refresh();
    toolbar_->place();
}

// Serves two installations: the one on the preview reports resizes so the toolbar can be placed
// again, and the one on the application sees keys for every widget, hence the strict focus check.
bool DrawingHookup::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == &preview_ && type == QEvent::Resize) {
        placeToolbar();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    if (watched != focus_ || QApplication::focusWidget() != focus_ || !DrawingTools::isDrawing()) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The claim depends on the tool's current inputs, so they are refreshed before asking.
    surface_.sync();
    const bool claimed = surface_.tool().penClaims(key);
    if (type == QEvent::ShortcutOverride) {
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary KeyPress instead of
        // firing a shortcut, and that press then comes back through this filter.
        if (claimed) event->accept();
        return claimed;
    }
    // A claimed key the pen refuses (the last anchors of a path) does nothing rather than reach the editor.
    const bool used = surface_.key(key);
    // Returning false lets the key travel on, which happens only when the pen neither used nor
    // claimed it.
    return used || claimed;
}

DrawingHookup* attachDrawing(EditorScreen& page, PreviewView& preview) { return new DrawingHookup(page, preview); }

DrawingHookup* drawingHookupOf(const QWidget* preview) {
    return preview ? preview->findChild<DrawingHookup*>("drawing-hookup", Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace tessaro
