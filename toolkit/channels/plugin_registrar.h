// What a plug-in (the engine, the host's own bridges) is handed at registration.
#pragma once

#include <QString>
#include <string>

#include "toolkit/channels/binary_messenger.h"
#include "toolkit/channels/texture_registry.h"

namespace tk {

// The folder that holds the program's assets (fonts/, shaders/, catalog/ …).
// Resolution: the root set with setAssetsRoot(); else $TESSARO_ASSETS; else the
// first "assets" folder found beside the executable or in one of its parents
// (so a build tree finds the source tree's assets); else the same search from
// the current folder. Empty when none is found.
QString assetsRoot();
void setAssetsRoot(const QString& folder);

// The absolute path of an asset, given as "assets/fonts/x.ttf" or "fonts/x.ttf".
// Empty when the file does not exist or the name would leave the assets folder.
QString assetPath(std::string_view asset);

class PluginRegistrar {
public:
    explicit PluginRegistrar(std::string pluginName, BinaryMessenger& messenger = platformMessenger(),
                             TextureRegistry& textures = defaultTextureRegistry());

    const std::string& pluginName() const { return pluginName_; }
    BinaryMessenger& messenger() const { return *messenger_; }
    TextureRegistry& textures() const { return *textures_; }

    // The file path of an asset (see assetPath), empty when there is none.
    QString lookupAsset(std::string_view asset) const { return assetPath(asset); }

private:
    std::string pluginName_;
    BinaryMessenger* messenger_;
    TextureRegistry* textures_;
};

}  // namespace tk
