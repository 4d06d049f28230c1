/*
 * Checks how a layer's look is taken off, saved and put on other layers, and how the drawing tools
 * share their state. The style tests go from payload rules on bare layers, through copy and paste
 * in an open editor with its undo count, to lists saved in a JSON preferences file. Loading a list
 * and delivering pen commands run as microtasks of a fake scheduler, so a test flushes them before
 * it looks at the outcome. Saved values are read back through a second store on the same file.
 */
#include "editor_fixture.h"

#include "features/editor/application/drawing_tools.h"
#include "features/editor/application/user_styles.h"

#include <QTemporaryDir>

namespace tessaro::test {
namespace {

// Mixes look (blend, opacity) with content, place and times, so the payload test can tell which of
// them a style carries.
LayerPtr styledText(const std::string& id) {
    Json j{{"id", id}, {"type", "text"}, {"s", 100}, {"e", 900}, {"text", "Hello"}, {"x", 0.2}, {"blend", "screen"},
           {"opacity", 0.5}};
    return Layer::fromJson(j);
}

LayerPtr shapeLayer(const std::string& id, const std::string& kind, const std::string& fill) {
    Json j{{"id", id}, {"type", "shape"}, {"opacity", 0.9},
           {"shape", {{"kind", kind}, {"aspect", 2.0}, {"fill", fill}}}};
    return Layer::fromJson(j);
}

LayerPtr effectLayer(const std::string& id, const std::string& effect, double intensity) {
    return EffectLayer::make({.id = id}, {.effect = effect, .intensity = intensity, .params = Json{{"k", 1}}});
}

TEST(UserStyle, PayloadAndApplyRules) {
    const Json payload = UserStyle::payloadOf(*styledText("t"));
    EXPECT_EQ(payload["type"], "text");
    EXPECT_EQ(payload["blend"], "screen");
    for (const char* key : {"text", "x", "y", "s", "e", "id"}) EXPECT_FALSE(payload.contains(key)) << key;

    // A text style leaves a picture alone.
    LayerPtr pic = imageLayer("i");
    // Compares pointers, not contents: a style that does not fit hands back the very same layer,
    // not an equal copy.
    EXPECT_EQ(UserStyle::apply(pic, payload), pic);
    // A shape style on a plain picture: its look but not its shape.
    const Json shapeStyle = UserStyle::payloadOf(*shapeLayer("s", "star", "#FF0000"));
    LayerPtr styledPic = UserStyle::apply(pic, shapeStyle);
    EXPECT_EQ(styledPic->type(), "image");
    EXPECT_DOUBLE_EQ(styledPic->asImage()->opacity(), 0.9);
    // On a shape: fill taken, kind and aspect kept.
    LayerPtr target = shapeLayer("c", "ellipse", "#0000FF");
    Json out = UserStyle::apply(target, shapeStyle)->toJson();
    EXPECT_EQ(out["id"], "c");
    EXPECT_EQ(out["shape"]["kind"], "ellipse");
    EXPECT_EQ(out["shape"]["fill"], "#FF0000");
    // Another effect: intensity only.
    const Json fx = UserStyle::payloadOf(*effectLayer("f", "glitch", 0.2));
    LayerPtr other = UserStyle::apply(effectLayer("g", "blur", 0.9), fx);
    EXPECT_EQ(other->asEffect()->effect(), "blur");
    // The intensity drops from the target's 0.9 to the style's 0.2, while the target stays a blur.
    EXPECT_DOUBLE_EQ(other->asEffect()->intensity(), 0.2);
    EXPECT_EQ(other->asEffect()->params(), (Json{{"k", 1}}));
    // Values that do not read back leave the layer unchanged.
    Json broken = payload;
    // A string where a number belongs makes the styled layer unreadable, and apply then falls back
    // to the layer it was given.
    broken["opacity"] = "very";
    LayerPtr t = styledText("u");
    EXPECT_EQ(UserStyle::apply(t, broken), t);
}

class StyleClipboard : public EditorFixture {};

TEST_F(StyleClipboard, CopyPasteApply) {
    open({.layers = {styledText("a"), textLayer("b"), imageLayer("i")}});
    // Nothing has been copied yet, so this paste must not leave an empty undo step; copying an
    // unknown id next must not fill the clipboard either.
    ctl->pasteStyle({"b"});
    EXPECT_EQ(undos(), 0u);
    ctl->copyStyle("zz");
    EXPECT_FALSE(ctl->styleClipboard());
    ctl->copyStyle("a");
    ctl->pasteStyle({"b", "i"});
    // Pasting does not use up the clipboard. This second paste gives b a look it already has, yet
    // the two pastes together leave two undo steps.
    ctl->pasteStyle({"b"});
    EXPECT_EQ(undos(), 2u);
    EXPECT_TRUE(ctl->styleClipboard());
    EXPECT_EQ(layer("b")->asText()->blend(), "screen");
    EXPECT_EQ(layer("b")->asText()->text(), "b");
    // The copied style came from a text layer, so the picture in the same paste keeps its own
    // blend.
    EXPECT_EQ(layer("i")->asImage()->blend(), "normal");
}

class SavedLists : public ::testing::Test {
protected:
    QTemporaryDir dir;
    tk::FakeScheduler clock;
    // Built from clock, so it has to be declared after it; members are destroyed in reverse order
    // and the override goes first.
    tk::SchedulerOverride over{clock};
    // Makes a new store on the same path at each call, which lets a test check what reached the
    // file instead of what the first store holds.
    std::shared_ptr<KeyValueStore> kv() const {
        return std::make_shared<KeyValueStore>(std::filesystem::path(dir.path().toStdString()) / "prefs.json");
    }
};

TEST_F(SavedLists, StylesNewestFirstAndNothingLostBeforeTheLoad) {
    auto store = kv();
    // Four entries, of which two can be used: one object lacks an id and one entry is a bare
    // number.
    store->setString("editor.userStyles",
                     R"([{"id":"sty_1","name":"Old","type":"text","data":{}},{"name":"no id"},7,)"
                     R"({"id":"sty_2","name":"Other","type":"image","data":{}}])");
    UserStyles styles(store);
    // add before the background load: the stored entries survive.
    auto f = styles.add("   ", *textLayer("t"));
    clock.flushMicrotasks();
    EXPECT_TRUE(f.isCompleted());
    // One added plus two readable stored entries gives 3. The blank name falls back to the layer's
    // type, and the original text is kept under the ".bad" key because part of it was dropped.
    ASSERT_EQ(styles.state()->size(), 3u);
    EXPECT_EQ((*styles.state())[0].name, "text");
    EXPECT_EQ((*styles.state())[1].id, "sty_1");
    auto reread = kv();
    EXPECT_TRUE(reread->getString("editor.userStyles.bad"));
    const Json stored = Json::parse(*reread->getString("editor.userStyles"));
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[2]["id"], "sty_2");
    styles.add("Mine", *textLayer("t"));
    EXPECT_EQ((*styles.state())[0].name, "Mine");
    styles.remove("sty_1");
    // Three entries, plus "Mine", less "sty_1", gives 3 again.
    EXPECT_EQ(styles.state()->size(), 3u);

    // Text that is not a list at all is never overwritten without a copy.
    store->setString("editor.userStyles", "{oops");
    UserStyles broken(store);
    clock.flushMicrotasks();
    EXPECT_TRUE(broken.state()->empty());
    broken.add("x", *textLayer("t"));
    EXPECT_EQ(*kv()->getString("editor.userStyles.bad"), "{oops");
}

TEST_F(SavedLists, GradientsReplaceByNameAtTheEndAndWritesFailLoudly) {
    auto store = kv();
    // The numeric name 5 is read as the text "5". The entry without colour stops and the bare
    // string are dropped, which leaves two.
    store->setString("gradients.mine", R"([{"n":"a","g":{"s":[[0,"#FF0000"],[1,"#0000FF"]]}},)"
                                       R"({"n":5,"g":{"s":[[0,"#FF0000"],[1,"#00FF00"]]}},)"
                                       R"({"n":"bad","g":{"s":[]}},"x"])");
    UserGradients grads(store);
    clock.flushMicrotasks();
    ASSERT_EQ(grads.state()->size(), 2u);
    EXPECT_EQ((*grads.state())[1].first, "5");
    // The old "a" at index 0 is taken out and the new one appended, so the order turns from a, 5
    // into 5, a and the size stays 2.
    grads.add("a", GradientSpec::two(0xFF000000, 0xFFFFFFFF));
    ASSERT_EQ(grads.state()->size(), 2u);
    EXPECT_EQ((*grads.state())[1].first, "a");
    EXPECT_EQ(Json::parse(*kv()->getString("gradients.mine"))[1]["n"], "a");

    // The file has to go first, since a directory cannot be created where a regular file exists.
    std::filesystem::remove(store->file());
    std::filesystem::create_directories(store->file());  // the file cannot be replaced now
    auto f = grads.remove("a");
    EXPECT_TRUE(f.isCompleted());
    // The failed write does not throw from remove itself; the future completes and gives the error
    // to whoever asks for its result.
    EXPECT_THROW(f.result(), std::exception);
}

TEST(DrawingTools, ToolsViewAndPenCommands) {
    tk::FakeScheduler clock;
    tk::SchedulerOverride over{clock};
    int toolChanges = 0;
    auto sub = canvasToolNotifier().listen([&](const CanvasTool&, const CanvasTool&) { ++toolChanges; });
    DrawingTools::activate(CanvasTool::select);
    // Toggling swaps pen and brush, so with select active it reports false and changes nothing.
    EXPECT_FALSE(DrawingTools::togglePenBrush());
    EXPECT_EQ(toolChanges, 0);
    DrawingTools::activate(CanvasTool::pen);
    DrawingTools::view = {.zoom = 3, .dx = 10, .dy = 4};
    EXPECT_TRUE(DrawingTools::togglePenBrush());
    EXPECT_EQ(canvasToolNotifier().value(), CanvasTool::brush);
    EXPECT_DOUBLE_EQ(DrawingTools::view.zoom, 3);
    DrawingTools::activate(CanvasTool::brush);
    // Select to pen and pen to brush make two changes; activating the brush again while it is
    // active does not notify.
    EXPECT_EQ(toolChanges, 2);
    EXPECT_TRUE(DrawingTools::isDrawing());
    DrawingTools::activate(CanvasTool::select);
    // The zoom and offset survived the swap from pen to brush, but going back to select resets the
    // view.
    EXPECT_EQ(DrawingTools::view, CanvasView{});
    EXPECT_EQ(brushSettingsNotifier().value().color, 0xFFFFD60Au);

    DrawingTools::finishPath();  // nobody listens: lost
    std::vector<PenCommand> got;
    auto listening = DrawingTools::commands().listen([&](const PenCommand& c) { got.push_back(c); });
    DrawingTools::closePath();
    DrawingTools::cancelPath();
    EXPECT_TRUE(got.empty());  // delivered after the call returns
    clock.flushMicrotasks();
    // Commands arrive in the order of the calls, and the earlier finish is absent because commands
    // are not stored for later listeners.
    EXPECT_EQ(got, (std::vector<PenCommand>{PenCommand::close, PenCommand::cancel}));
}

}  // namespace
}  // namespace tessaro::test
