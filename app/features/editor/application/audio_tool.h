// The audio tool panel's decisions without widgets: the names imported files
// go by, the music row's reading and the settings edits, the voice layer.
#pragma once

#include "model/edit_settings.h"
#include "model/layer.h"

#include <QString>

#include <cstdint>
#include <string>

namespace tessaro {

class L10n;

// The path's last component without the import's leading "<digits>_".
std::string importedName(const std::string& path);
// "No music", else the display name, else the track's file name.
QString musicRowName(const L10n& l10n, const MusicSettings& music);
// A picked music file (its stored path) set as the track.
EditSettings withMusicTrack(const EditSettings& s, const std::string& storedPath);
// The track, its asset and name gone; volume and ducking kept.
EditSettings withoutMusic(const EditSettings& s);
// An imported voice-over over [start, end).
std::shared_ptr<const AudioLayer> voiceLayer(std::string id, const std::string& storedPath, std::int64_t start,
                                             std::int64_t end);

}  // namespace tessaro
