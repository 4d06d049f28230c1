// The illustrations tab: the service illustrates what is said; the pictures it names are
// downloaded into the project's media folder before its layers are added in one step.
#pragma once

#include "features/ai/presentation/ai_ctx.h"

#include <string>

class QLabel;

namespace tessaro {

class KvButton;
template <typename T>
class KvChoiceRow;

class AiIllustrationsTab : public AiCtx {
    Q_OBJECT
public:
    AiIllustrationsTab(AiTabEnv env, QWidget* parent = nullptr);
    ~AiIllustrationsTab() override;

    const std::string& density() const { return density_; }
    void setDensity(std::string value);
    double progress() const { return runState().progress; }
    KvButton* goButton() const { return go_; }
    QString busyLabel() const;

    QCoro::Task<> illustrate();

protected:
    void stateChanged() override;
    void changeEvent(QEvent* e) override;

private:
    void retext();
    std::string density_ = "few";
    QLabel* hint_;
    KvChoiceRow<std::string>* chips_;
    KvButton* go_;
    AiStatusBox* status_;
};

}  // namespace tessaro
