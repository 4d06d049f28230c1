// The export queue as a list of cards: status, title, progress or result, cancel and share.
// Empty (no height) while the queue is.
#pragma once

#include <QWidget>
#include <map>
#include <string>

#include "features/export/application/export_queue.h"
#include "toolkit/async/subscription.h"
#include "toolkit/state/provider.h"

class QVBoxLayout;

namespace tessaro {

class ExportQueueView : public QWidget {
    Q_OBJECT
public:
    explicit ExportQueueView(tk::ProviderContainer& container, QWidget* parent = nullptr);

    // The card of a job ("export-job-<id>"), null when none.
    QWidget* card(const std::string& id) const;

protected:
    void changeEvent(QEvent* e) override;

private:
    class Card;
    void showJobs(const ExportJobs& jobs);

    tk::ProviderContainer& container_;
    QVBoxLayout* column_;
    QWidget* header_ = nullptr;
    std::map<std::string, Card*> cards_;
    ExportJobs jobs_;
    tk::Subscription sub_;
};

}  // namespace tessaro
