// The caption-language tab: every caption word with its language, corrected word by word or
// line by line from a language menu, or detected by the service. The lines and chips are one
// painted, scrolling view.
#pragma once

#include "core/ui/kv_access.h"
#include "features/ai/application/lang_lines_layout.h"
#include "features/ai/presentation/ai_ctx.h"
#include "toolkit/async/subscription.h"

#include <QHash>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace tessaro {

class KvBottomChooser;
class KvButton;

// The language lines: badges and word chips, growing with the content up to 240 logical
// pixels and then scrolling.
class LangLinesView : public QWidget, public KvPaintedPieces {
    Q_OBJECT
public:
    static constexpr double maxHeight = 240;

    explicit LangLinesView(QWidget* parent = nullptr);
    void setLines(std::vector<CaptionLine> lines);
    const std::vector<CaptionLine>& lines() const { return lines_; }
    // The caption word of a chip (counted across lines), or null.
    CaptionWordPtr wordAt(int index) const;

    std::function<void(int line)> onBadge;
    std::function<void(int word)> onWord;

    // "ai-lang-badge-<line>" and "ai-lang-word-<word index>" for the items in view, in this
    // widget's coordinates.
    std::map<std::string, QRect> keyedRects() const;
    std::vector<KvPiece> actingPieces() const override;
    double scrollOffset() const { return scroll_; }
    void scrollTo(double offset);
    double contentHeight() const { return layout_.height; }
    const LangLinesLayout& layoutForTests() const { return layout_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void relayout();
    double measure(const QString& text, bool small);
    std::vector<CaptionLine> lines_;
    std::vector<CaptionWordPtr> words_;
    LangLinesLayout layout_;
    double layoutWidth_ = -1;
    double scroll_ = 0;
    std::optional<QPointF> pressAt_;
    QHash<QString, double> widths_[2];
};

class AiLanguagesTab : public AiCtx {
    Q_OBJECT
public:
    AiLanguagesTab(AiTabEnv env, QWidget* parent = nullptr);
    ~AiLanguagesTab() override;

    LangLinesView* linesView() const { return view_; }
    KvButton* detectButton() const { return detect_; }
    // The detection through the runner.
    QCoro::Task<> detect();
    // Gives a language (none = automatic) to one word or to every word of a line.
    void pickWord(int wordIndex, std::optional<std::string> tag);
    void pickLine(int line, std::optional<std::string> tag);

protected:
    void stateChanged() override;
    void changeEvent(QEvent* e) override;

private:
    void refresh();
    void retext();
    QLabel* hint_;
    KvButton* detect_;
    QLabel* noCaptions_;
    LangLinesView* view_;
    tk::Subscription sub_;
    // The caption list the lines were built from: other editor changes leave them alone.
    std::optional<CaptionWords> shownCaptions_;
    bool built_ = false;
};

// The language menu: the six content languages and "Automatic" last; the pick gets the tag or
// none for automatic.
KvBottomChooser* showLanguageMenu(QWidget* context, std::function<void(std::optional<std::string>)> onPick);

}  // namespace tessaro
