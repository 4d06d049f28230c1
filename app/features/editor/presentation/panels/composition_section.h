// How long the composition is and which part of it is the work area: three
// timecode fields and two switches over the editor controller.
#pragma once

#include "features/editor/application/editor_controller.h"
#include "features/editor/application/inspector_sections_model.h"
#include "toolkit/async/subscription.h"

#include <QWidget>

namespace tessaro {

class KvTimecodeField;
class KvRowSwitch;

class CompositionSection : public QWidget {
public:
    explicit CompositionSection(EditorController& controller, QWidget* parent = nullptr);
    void refresh();
    const CompositionValues& values() const { return v_; }

private:
    EditorController& ctl_;
    CompositionValues v_;
    KvTimecodeField *duration_ = nullptr, *in_ = nullptr, *out_ = nullptr;
    KvRowSwitch *auto_ = nullptr, *loop_ = nullptr;
    QWidget* whole_ = nullptr;
    tk::Subscription sub_;
};

}  // namespace tessaro
