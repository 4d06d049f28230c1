/*
 * Fixes the stored form of layers and the rules for changing them. A layer is read with
 * Layer::fromJson, which picks the kind from "type", fills in defaults and keeps keys it does not
 * know as extra data. Changes go through the with... and copyWith calls, which return a layer and
 * leave the original as it was. Many checks compare dumped text, so key order and number format
 * count as part of the file format.
 */
#include "model/layer.h"

#include <gtest/gtest.h>

namespace layer_test {

using namespace tessaro;

namespace {

Json J(const char* s) { return Json::parse(s); }
LayerPtr read(const char* s) { return Layer::fromJson(J(s)); }

// Keeps the order in which the object is iterated, so the caller can check the order of writing
// too.
std::vector<std::string> keysOf(const Json& o) {
    std::vector<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it) keys.push_back(it.key());
    return keys;
}

// Taken from a default TextAnim rather than typed out, so the expected texts below follow if its
// fields change.
const std::string kDefaultAnim = TextAnim{}.toJson().dump();

TEST(LayerJson, MinimalTextLayerTakesDefaultsAndOmitsThem) {
    const LayerPtr l = read(R"({"type":"text"})");
    const TextLayer* t = l->asText();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id(), "");
    EXPECT_EQ(t->start(), 0);
    // With neither "s" nor "e" a layer runs from 0 to 3000.
    EXPECT_EQ(t->end(), 3000);
    EXPECT_EQ(t->base(), (LayerTransform{0.5, 0.5, 1, 0, 1}));
    EXPECT_EQ(t->role(), "title");
    EXPECT_EQ(t->blend(), "normal");
    EXPECT_FALSE(t->useBrand());
    EXPECT_TRUE(t->look().isEmpty());
    EXPECT_TRUE(t->keyframes().empty());
    EXPECT_TRUE(t->extra().empty());
    // A text layer leaves out scale, rotation, opacity and blend at their defaults, but position,
    // role, style and animation are written regardless.
    EXPECT_EQ(keysOf(t->toJson()),
              (std::vector<std::string>{"id", "type", "s", "e", "text", "x", "y", "role", "style", "anim"}));
}

TEST(LayerJson, WritesExactlyAsTheKindSays) {
    const std::string anim = kDefaultAnim;
    // Times given as fractions are rounded with halves away from zero: 12.5 becomes 13, -2.5
    // becomes -3 and 250.5 becomes 251. Without "e" the end is the start plus 3000, so the sticker
    // starting at 1000 ends at 4000. It also comes back with the type "image".
    const std::pair<std::string, std::string> cases[] = {
        // extra keys lead; intensity always written, empty params left out
        {R"({"type":"effect","effect":"glow","zz":[1],"id":"a"})",
         R"({"zz":[1],"id":"a","type":"effect","s":0,"e":3000,"effect":"glow","intensity":0.6})"},
        // older sound reference: "sfx" stays as an extra key, "path" is derived
        {R"({"type":"audio","sfx":"whoosh"})",
         R"({"sfx":"whoosh","id":"","type":"audio","s":0,"e":3000,"path":"sfx:whoosh","role":"sfx","volume":1.0,)"
         R"("duck":false,"loop":false,"fadeIn":0,"fadeOut":0})"},
        {R"({"type":"audio","lib":"l1","name":"Song","role":"music","trim":250.5,"auto":"k","z":-2,"s":12.5,"e":-2.5})",
         R"({"lib":"l1","id":"","type":"audio","s":13,"e":-3,"z":-2,"path":"lib:l1","name":"Song","role":"music",)"
         R"("volume":1.0,"duck":false,"loop":false,"fadeIn":0,"fadeOut":0,"trim":251,"auto":"k"})"},
        // an image layer writes its transform and animation even at their defaults
        {R"({"type":"sticker","emoji":"x","s":1000})",
         R"({"id":"","type":"image","s":1000,"e":4000,"emoji":"x","x":0.5,"y":0.5,"scale":0.3,"rot":0.0,)"
         R"("opacity":1.0,"blend":"normal","anim":)" + anim + "}"},
        // "shape" means nothing on a picture and is dropped, as are the flat shape keys
        {R"({"type":"image","path":"/a.png","shape":{"kind":"star"},"w":0.5,"stroke":"#FFFFFF"})",
         R"({"stroke":"#FFFFFF","id":"","type":"image","s":0,"e":3000,"path":"/a.png","x":0.5,"y":0.5,"scale":0.3,)"
         R"("rot":0.0,"opacity":1.0,"blend":"normal","anim":)" + anim + "}"},
        // unknown kinds come back byte for byte
        {R"({"b":1,"type":"future","kf":[{"zz":2,"t":5}],"id":"u","a":[1,2.50],"locked":"yes"})",
         R"({"b":1,"type":"future","kf":[{"zz":2,"t":5}],"id":"u","a":[1,2.5],"locked":"yes"})"},
        {R"({"q":null,"id":"n"})", R"({"q":null,"id":"n"})"},
    };
    for (const auto& [in, want] : cases) {
        // Adds the input to the message of any failure in this pass, since the expectations
        // themselves do not show it.
        SCOPED_TRACE(in);
        const Json out = Layer::fromJson(Json::parse(in))->toJson();
        EXPECT_EQ(out.dump(), want);
        // and what was written reads back to the same output
        EXPECT_EQ(Layer::fromJson(out)->toJson().dump(), want);
    }
}

TEST(LayerJson, TypesAndKinds) {
    // Kind and type are separate: a shape is of kind image but keeps its own type, while a sticker
    // turns into a plain image in both. An unknown type keeps its text, and a missing one reads as
    // "unknown".
    const std::tuple<const char*, LayerKind, const char*> cases[] = {
        {R"({"type":"text"})", LayerKind::text, "text"},
        {R"({"type":"image"})", LayerKind::image, "image"},
        {R"({"type":"sticker"})", LayerKind::image, "image"},
        {R"({"type":"shape","shape":"circle"})", LayerKind::image, "shape"},
        {R"({"type":"audio"})", LayerKind::audio, "audio"},
        {R"({"type":"effect"})", LayerKind::effect, "effect"},
        {R"({"type":"hologram"})", LayerKind::unknown, "hologram"},
        {R"({})", LayerKind::unknown, "unknown"},
        // a stored type that is not a string does not break the layer lists
        {R"({"type":7})", LayerKind::unknown, "unknown"},
    };
    for (const auto& [in, kind, type] : cases) {
        const LayerPtr l = read(in);
        EXPECT_EQ(l->kind(), kind) << in;
        EXPECT_EQ(l->type(), type) << in;
    }
}

TEST(LayerJson, OlderFlatShapeLayer) {
    // The flat keys are turned into the nested form on reading: w 0.4 becomes the scale, and
    // "shape" becomes an object.
    const LayerPtr l = read(R"({"type":"shape","shape":"circle","w":0.4,"h":0.4,"color":"#FF0000","fill":true})");
    const ImageLayer* img = l->asImage();
    ASSERT_TRUE(img);
    ASSERT_TRUE(img->shape());
    EXPECT_DOUBLE_EQ(img->scale(), 0.4);
    const Json out = l->toJson();
    EXPECT_EQ(out["type"], "shape");
    EXPECT_EQ(out["scale"], 0.4);
    EXPECT_TRUE(out["shape"].is_object());
    // The converted keys must not linger as extra data, or the old and the new form would both be
    // written.
    for (const char* gone : {"w", "h", "color", "fill"}) EXPECT_FALSE(out.contains(gone)) << gone;
}

TEST(LayerJson, StrictKeysFailTolerantKeysFallBack) {
    // Keys shared by the kinds are checked even for unknown types, so a broken "kf" or "id" fails
    // there too.
    for (const char* bad : {
             R"({"id":3})", R"({"s":"1"})", R"({"e":true})", R"({"z":"0"})", R"({"kf":{}})", R"({"kf":[1]})",
             R"({"type":"future","kf":[1]})", R"({"type":"future","kf":[{"t":"late"}]})", R"({"type":"text","text":5})", R"({"type":"text","style":[]})",
             R"({"type":"text","anim":"fade"})", R"({"type":"text","useBrand":"yes"})",
             R"({"type":"image","x":"0.5"})", R"({"type":"image","path":1})",
             R"({"type":"audio","fadeIn":"x"})", R"({"type":"audio","volume":"loud"})",
             R"({"type":"audio","name":3})", R"({"type":"effect","params":[]})",
             R"({"type":"effect","intensity":"x"})", R"([])"}) {
        EXPECT_THROW(read(bad), FormatError) << bad;
    }
    // Here a wrong type counts as if the key were missing, and a null does the same even for the
    // strict "s".
    for (const char* ok : {R"({"type":"image","anim":5,"mask":"x","look":3})", R"({"type":"text","look":[1]})",
                           R"({"type":"audio","afx":5,"sfx":3,"lib":false})", R"({"type":null,"s":null})"}) {
        EXPECT_NO_THROW(read(ok)) << ok;
    }
    // A sound reference that is not a string must not produce a "sfx:" path.
    EXPECT_FALSE(read(R"({"type":"audio","sfx":3})")->asAudio()->path());
}

TEST(LayerJson, KeyframesAreSortedAndValuesSurviveARoundTrip) {
    const LayerPtr l = read(R"({"type":"text","id":"t","kf":[{"t":900,"x":0.2},{"t":100,"x":0.1}],
        "look":{"blur":2.123456},"scale":2,"rot":15,"opacity":0.5,"blend":"screen","useBrand":true,"text":"Hi"})");
    ASSERT_EQ(l->keyframes().size(), 2u);
    // The keyframes are given as 900, 100 and come out in order of time.
    EXPECT_EQ(l->keyframes()[0].t, 100);
    // A second pass through the writer must lose nothing, so the copy is compared field by field
    // and as text.
    const LayerPtr again = Layer::fromJson(l->toJson());
    const TextLayer* a = again->asText();
    EXPECT_EQ(a->keyframes(), l->keyframes());
    EXPECT_EQ(a->base(), l->asText()->base());
    // look values are stored at four decimals
    EXPECT_DOUBLE_EQ(a->look().blur, 2.1235);
    EXPECT_EQ(a->blend(), "screen");
    EXPECT_TRUE(a->useBrand());
    EXPECT_EQ(a->toJson().dump(), l->toJson().dump());
}

TEST(LayerCopies, CopiesShareWhatTheyDoNotChange) {
    const LayerPtr l = read(R"({"type":"text","id":"t","kf":[{"t":0,"x":0.1}],"foo":1})");
    // The end comes first and the start second, so this moves the layer to 1000..5000.
    const LayerPtr moved = l->withTiming(5000, 1000);
    EXPECT_EQ(moved->start(), 1000);
    EXPECT_EQ(moved->end(), 5000);
    // Without a second argument the start stays where it was.
    EXPECT_EQ(l->withTiming(7000)->start(), 0);
    EXPECT_EQ(moved->keyframeList(), l->keyframeList());
    EXPECT_EQ(moved->id(), "t");
    // The id survives a copy but the serial does not, so the serial tells two states of the same
    // layer apart.
    EXPECT_NE(moved->serial(), l->serial());
    EXPECT_EQ(l->withZ(4)->z(), 4);
    // An empty list removes the keyframes; it does not mean "unchanged".
    EXPECT_TRUE(l->withKeyframes({})->keyframes().empty());

    // The temporary layer lives until the end of the full expression, so the pointer from
    // asImage() is still valid while copyWith runs. An unset field means "keep", hence the
    // separate flag for clearing the emoji.
    const auto img = read(R"({"type":"image","emoji":"x","asset":"a1"})")->asImage()->copyWith({.clearEmoji = true});
    EXPECT_FALSE(img->emoji());
    EXPECT_EQ(img->asset(), "a1");

    const LayerPtr unknown = read(R"({"type":"future","id":"u","s":5})");
    // A layer of unknown type cannot be edited this way: these calls hand back the very same layer
    // instead of a changed one.
    EXPECT_EQ(unknown->withZ(3), unknown);
    EXPECT_EQ(unknown->withTiming(10, 0), unknown);
    EXPECT_EQ(unknown->withKeyframes({Keyframe{}}), unknown);
}

TEST(LayerMeta, FlagsNamesAndLanes) {
    const LayerPtr l = read(R"({"type":"text","locked":"true","hidden":true,"name":"Title"})");
    // The string "true" is not a boolean, so the layer does not count as locked.
    EXPECT_FALSE(l->locked());
    EXPECT_TRUE(l->hidden());

    // An empty name is ignored, not stored, and does not clear the old one.
    EXPECT_EQ(l->withMeta({.name = ""})->extra(), l->extra());
    // When both are given, the new name wins over the request to clear.
    EXPECT_EQ(l->withMeta({.name = "New", .clearName = true})->extra()["name"], "New");
    EXPECT_FALSE(l->withMeta({.clearName = true})->extra().contains("name"));
    // Unlocking removes the key instead of storing false.
    EXPECT_FALSE(l->withMeta({.locked = false})->extra().contains("locked"));
    EXPECT_FALSE(l->withMeta({.hidden = false})->hidden());
    const LayerPtr placed = l->withMeta({.locked = true, .group = "grp_1", .track = "trk_1"});
    EXPECT_TRUE(placed->locked());
    EXPECT_EQ(placed->trackId(), "trk_1");
    EXPECT_EQ(placed->extra()["group"], "grp_1");
    // Clearing needs its own flag because an unset track means "leave it".
    EXPECT_FALSE(placed->withMeta({.clearTrack = true})->trackId());

    // a mistyped lane id or stretch reads as absent but is still written back
    const LayerPtr odd = read(R"({"type":"image","track":5,"stretch":"tall"})");
    EXPECT_FALSE(odd->trackId());
    EXPECT_EQ(odd->stretch(), 1.0);
    EXPECT_EQ(odd->toJson()["track"], 5);
    EXPECT_EQ(odd->toJson()["stretch"], "tall");
}

TEST(LayerMeta, StretchGradeAndRatioLock) {
    const LayerPtr l = read(R"({"type":"image"})");
    // Stretch is held within 0.02 to 50 on reading, so 0 becomes 0.02 and 80 becomes 50.
    const std::pair<const char*, double> reads[] = {
        {R"({"type":"image","stretch":0})", 0.02}, {R"({"type":"image","stretch":80})", 50},
        {R"({"type":"image"})", 1}, {R"({"type":"image","stretch":1.5})", 1.5}};
    for (const auto& [in, want] : reads) EXPECT_DOUBLE_EQ(read(in)->stretch(), want) << in;

    // 1.0004 is close enough to 1 to count as no stretch, so the key is removed.
    EXPECT_FALSE(l->withStretch(1.2)->withStretch(1.0004)->extra().contains("stretch"));
    // Stored at four decimals: 1.23456 becomes 1.2346.
    EXPECT_EQ(l->withStretch(1.23456)->extra()["stretch"], 1.2346);

    // The argument is the answer for a layer that stores no usable value, so an explicit false has
    // to be written. Dropping it, as is done for "locked", would bring the caller's default back.
    EXPECT_FALSE(l->ratioLockedOr(false));
    EXPECT_FALSE(l->withRatioLock(false)->ratioLockedOr(true));
    EXPECT_EQ(l->withRatioLock(false)->extra()["ratioLock"], false);
    EXPECT_TRUE(read(R"({"type":"image","ratioLock":"no"})")->ratioLockedOr(true));

    const auto grade = ColorGrade().withAdjust("exposure", 20);
    const LayerPtr graded = l->withGrade(grade);
    ASSERT_TRUE(graded->grade());
    EXPECT_EQ(*graded->grade(), grade);
    // A grade that changes nothing removes the key, just as passing no grade does.
    EXPECT_FALSE(graded->withGrade(ColorGrade())->extra().contains("grade"));
    EXPECT_FALSE(graded->withGrade(std::nullopt)->grade());
    EXPECT_FALSE(read(R"({"type":"image","grade":"warm"})")->grade());
}

TEST(LayerMeta, AudioNameIsItsOwnField) {
    const LayerPtr a = read(R"({"type":"audio","name":"Old"})");
    const LayerPtr renamed = a->withMeta({.name = "New"});
    // On an audio layer the name must stay out of the extra data, or it would exist in two places.
    EXPECT_EQ(renamed->asAudio()->name(), "New");
    EXPECT_FALSE(renamed->extra().contains("name"));
    EXPECT_EQ(renamed->toJson()["name"], "New");
    const LayerPtr cleared = a->withMeta({.clearName = true});
    EXPECT_FALSE(cleared->asAudio()->name());
    EXPECT_FALSE(cleared->toJson().contains("name"));
    // a map without "name" keeps the name
    EXPECT_EQ(a->withExtra(Json::object({{"k", 1}}))->asAudio()->name(), "Old");
}

TEST(LayerMeta, UnknownLayerKeepsOnlyMetaKeys) {
    const LayerPtr u = read(R"({"hidden":false,"type":"future","id":"u","stretch":3,"grade":{"a":{"exposure":5}}})");
    // The stored stretch and grade are not interpreted for an unknown type; they are merely
    // carried along, as the output below shows.
    EXPECT_EQ(u->stretch(), 1.0);
    EXPECT_FALSE(u->grade());
    EXPECT_EQ(u->extra().dump(), R"({"hidden":false})");
    const LayerPtr h = u->withMeta({.hidden = true});
    EXPECT_TRUE(h->hidden());
    // Setting a meta key moves it behind the untouched ones: "hidden" led the input and now comes
    // last.
    EXPECT_EQ(h->toJson().dump(),
              R"({"type":"future","id":"u","stretch":3,"grade":{"a":{"exposure":5}},"hidden":true})");
    // The 2 has no effect and the stored 3 stays. What does change is the place of "hidden", so
    // the copy no longer has the key order of the input.
    EXPECT_EQ(u->withStretch(2)->toJson().dump(),
              R"({"type":"future","id":"u","stretch":3,"grade":{"a":{"exposure":5}},"hidden":false})");
    EXPECT_EQ(h->id(), "u");
}

}  // namespace

}  // namespace layer_test
