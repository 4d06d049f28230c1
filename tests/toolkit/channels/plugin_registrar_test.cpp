/*
 * Checks that a PluginRegistrar finds assets only below the assets folder and hands out the
 * process-wide messenger and texture registry.
 */
#include "toolkit/channels/plugin_registrar.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "toolkit/channels/method_channel.h"

using namespace tk;

namespace {

// Builds a temporary tree with one font inside the assets folder and one file beside it, then
// points the global assets root at that folder.
class AssetLookup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("assets/fonts");
        QFile f(dir.path() + "/assets/fonts/Poppins-Bold.ttf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("font");
        // This file really exists, so a refused "assets/../secret.txt" cannot be explained by a
        // missing file.
        QFile outside(dir.path() + "/secret.txt");
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
        setAssetsRoot(dir.path() + "/assets");
    }
    // The root is shared by the whole process and the directory goes away with the fixture, so it
    // must be reset.
    void TearDown() override { setAssetsRoot({}); }

    QTemporaryDir dir;
};

TEST_F(AssetLookup, ResolvesNamesUnderTheAssetsFolderOnly) {
    PluginRegistrar registrar("KalvioEnginePlugin");
    const QString expected = QDir::cleanPath(dir.path() + "/assets/fonts/Poppins-Bold.ttf");
    EXPECT_EQ(registrar.lookupAsset("assets/fonts/Poppins-Bold.ttf"), expected);
    EXPECT_EQ(registrar.lookupAsset("fonts/Poppins-Bold.ttf"), expected);
    // In order: a missing file, a folder, an empty name, two paths that climb out, and an absolute
    // path.
    for (const char* name : {"assets/fonts/Poppins-Black.ttf", "assets/fonts", "", "assets/../secret.txt",
                             "fonts/../../secret.txt", "/etc/hostname"}) {
        EXPECT_TRUE(registrar.lookupAsset(name).isEmpty()) << name;
    }
}

TEST(PluginRegistrar, HandsOutTheProcessMessengerAndTextures) {
    PluginRegistrar registrar("KalvioEnginePlugin");
    // Compares addresses, since the registrar must return the same objects and not copies.
    EXPECT_EQ(&registrar.messenger(), &platformMessenger());
    EXPECT_EQ(&registrar.textures(), &defaultTextureRegistry());
    EXPECT_EQ(registrar.pluginName(), "KalvioEnginePlugin");
}

}  // namespace
