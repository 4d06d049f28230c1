// Loudness waveforms of every sound file, for the timeline's clip tiles and audio lanes.
#pragma once

#include <QCoro/QCoroTask>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "features/engine/data/media_engine.h"
#include "model/project.h"
#include "toolkit/state/listenable.h"

namespace tessaro {

struct Waveform {
    std::int64_t windowMs = 40;
    std::vector<double> levels;  // 0..1, one per window

    // The loudest level over the range, 0 when there are none.
    double peak(std::int64_t fromMs, std::int64_t toMs) const;
    bool operator==(const Waveform&) const = default;
};

class Waveforms : public tk::ChangeNotifier {
public:
    static constexpr std::int64_t kWindowMs = 40;

    Waveforms();
    ~Waveforms() override;

    // Starts loading what is missing; returns at once.
    void build(const ProjectPtr& project, const std::shared_ptr<MediaEngine>& engine);
    void dispose();

    // By file path (the resolved path for audio layers).
    const std::map<std::string, Waveform>& byPath() const { return s_->byPath; }
    bool loading(const std::string& path) const { return s_->loading.contains(path); }

    // dBFS to 0..1: -60 and below is 0, 0 and above is 1.
    static double level(double dbfs);

private:
    struct State {
        Waveforms* owner = nullptr;
        std::map<std::string, Waveform> byPath;
        std::set<std::string> loading;
        bool disposed = false;
    };
    static QCoro::Task<> load(std::shared_ptr<State> s, std::shared_ptr<MediaEngine> engine, std::string id,
                              std::string path);

    std::shared_ptr<State> s_ = std::make_shared<State>();
};

}  // namespace tessaro
