// Automatic montage as the user meets it: the sheet that picks a template, options
// and footage; the start of the run; and the proposals screen at "/montage/:id".
#pragma once

#include "features/autocut/application/montage_workflow.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QScrollArea;

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tk {
class ProviderContainer;
class Router;
}  // namespace tk

namespace tessaro {

class Glass;
class KvButton;

using MontageSheetResult = std::pair<MontageRequest, std::vector<std::string>>;

// The sheet's own content (for tests and gallery renders): the seven templates, three
// switches and the footage button. `onPick` is called with the request it makes.
class MontageSheetBody : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSelectMs = 150;

    explicit MontageSheetBody(std::function<void(MontageRequest)> onPick, QWidget* parent = nullptr);
    const std::string& selected() const { return selected_; }
    MontageRequest request() const;
    void select(const std::string& id);

private:
    class Tile;
    std::string selected_ = "vlog";
    bool music_ = true, captions_ = true, cutout_ = false;
    std::vector<Tile*> tiles_;
    std::function<void(MontageRequest)> onPick_;
};

// "Auto edit": the request with the chosen local files, or nothing when dismissed. The
// sheet stays open until at least one file is picked.
QCoro::Task<std::optional<MontageSheetResult>> showMontageSheet(QWidget* context);

// Creates the project named after the template, sets its format and request, saves it and
// pushes "/process/<id>" while `context` is still shown. A failure shows editSaveFailed.
QCoro::Task<> startMontage(QWidget* context, tk::ProviderContainer& container, tk::Router& router,
                           MontageRequest request, std::vector<std::string> paths);

class MontageProposalsScreen : public QWidget {
    Q_OBJECT
public:
    // Still at the start of a shot (+300 ms), at most 200 px on its longer side.
    using StillFn = std::function<QCoro::Task<std::string>(std::string path, std::int64_t atMs)>;

    MontageProposalsScreen(std::string projectId, MontageProposalsModel::Deps deps, StillFn still,
                           std::function<void()> back, QWidget* parent = nullptr);
    ~MontageProposalsScreen() override;

    static std::unique_ptr<QWidget> create(tk::ProviderContainer& container, tk::Router& router,
                                           const std::string& projectId);

    MontageProposalsModel& model() { return *model_; }
    // Cards stand side by side (else stacked).
    bool sideBySide() const { return sideBySide_; }

protected:
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    class Card;
    void rebuild();
    void refresh();
    void relayoutCards();
    void retext();

    std::unique_ptr<MontageProposalsModel> model_;
    StillFn still_;
    std::function<void()> back_;
    QWidget* header_;
    QWidget* title_;
    QWidget* templateName_;
    QWidget* hint_;
    QWidget* computing_;
    QScrollArea* scroll_;
    QWidget* cardsBox_;
    std::vector<Card*> cards_;
    KvButton* keepAll_;
    bool sideBySide_ = false;
    bool built_ = false;
};

}  // namespace tessaro
