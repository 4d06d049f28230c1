// The assistant tab against a fake service and a real editor controller.
#include <gtest/gtest.h>

#include "core/ui/kv_button.h"
#include "features/account/application/byok_controller.h"
#include "features/ai/presentation/ai_assistant_tab.h"
#include "model/layer.h"

#include "ai_panel_rig.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

using namespace tessaro;
using namespace tessaro::test;

namespace {

// Keeps provider keys in a map in place of the real key store. The map is public so that a test
// can fill it before the container reads it.
struct MemoryByok : ByokStore {
    std::map<LlmProvider, std::string> keys;
    QCoro::Task<std::optional<std::string>> read(LlmProvider p) override {
        auto it = keys.find(p);
        // A provider without a key reads as nullopt, not as an empty string, which is how the cost
        // line's "No key saved" case arises.
        co_return it == keys.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    QCoro::Task<> write(LlmProvider p, std::string key) override {
        keys[p] = key;
        co_return;
    }
    QCoro::Task<> remove(LlmProvider p) override {
        keys.erase(p);
        co_return;
    }
};

// The project brings its own fresh id, which AiRig then takes over as its projectId.
ProjectPtr projectWithLayer(const std::string& layerId) {
    return Project::make({.id = newProjectId(), .name = "Trip",
                          .layers = {TextLayer::make({.id = layerId, .start = 0, .end = 4000}, {.text = "Hello"})}});
}

// Replaces whatever draft the field holds, then submits it with Return. The key event is handled
// before this returns, so a caller can check the user's own message at once, but has to wait for
// the answer.
void typeAndSend(AiAssistantTab& tab, const QString& text) {
    tab.field()->setPlainText(text);
    tab.field()->setFocus();
    QTest::keyClick(tab.field(), Qt::Key_Return);
}

}  // namespace

TEST(AiAssistant, SendsThePlayheadAndSelectionThenAnswersAndApplies) {
    AiRig rig(projectWithLayer("t1"));
    rig.signInUser();
    rig.ctl().selectLayer("t1");
    // The square is added only for the exact text "Add a square", so the typed spaces must have
    // been trimmed before sending.
    rig.server.route("POST", "/v2/ai/command", [](const FakeHttpServer::Request& r) {
        if (r.json()["text"] == "Add a square")
            return Response::json({{"ops", Json::array({{{"op", "add_layer"},
                                                         {"layer", {{"id", "sq"}, {"type", "text"}, {"text", "□"}}}}})}});
        return Response::json({{"say", "Nothing to do."}, {"ops", Json::array()}});
    });
    AiAssistantTab tab(rig.env(5'300'700));
    tab.show();
    // Blanks send nothing and add no message.
    typeAndSend(tab, "   ");
    EXPECT_TRUE(tab.messages().empty());

    typeAndSend(tab, "  Add a square  ");
    ASSERT_EQ(tab.messages().size(), 1u);
    EXPECT_EQ(tab.messages()[0].text, "Add a square");
    EXPECT_TRUE(tab.field()->toPlainText().isEmpty());
    // While it runs, a submit is ignored and its text stays.
    typeAndSend(tab, "Second");
    // The field is cleared only by a submit that was accepted, so text left here shows that the
    // second one was refused.
    EXPECT_EQ(tab.field()->toPlainText(), "Second");
    ASSERT_TRUE(spinFor([&] { return tab.messages().size() == 2; }));
    const auto sent = rig.server.requestsTo("POST", "/v2/ai/command");
    // One request for three submits: the blank one and the one made while busy never reached the
    // service.
    ASSERT_EQ(sent.size(), 1u);
    const Json body = sent[0].json();
    // The playhead is in microseconds and the request in milliseconds: 5,300,700 / 1000 is 5300.7,
    // cut down to 5300. Rounding would give 5301.
    EXPECT_EQ(body["at_ms"], 5300);
    EXPECT_EQ(body["selection"], Json::array({"t1"}));
    EXPECT_FALSE(tab.messages()[1].mine);
    // This reply has operations but no "say", so the tab supplies its own sentence.
    EXPECT_EQ(tab.messages()[1].text, "Done. You can undo it in one step.");
    EXPECT_TRUE(rig.project()->layer("sq"));
    EXPECT_EQ(*rig.haptics, 1);

    // "say" wins whatever the operations did.
    ASSERT_TRUE(spinFor([&] { return !tab.runState().busy; }));
    typeAndSend(tab, "Other");
    // Two questions and two answers make four; the refused "Second" left no message, and its draft
    // was overwritten by "Other".
    ASSERT_TRUE(spinFor([&] { return tab.messages().size() == 4; }));
    EXPECT_EQ(tab.messages()[3].text, "Nothing to do.");
}

TEST(AiAssistant, NeedsFilePicksAudioUploadsAsAssetAndResendsWithoutASecondMessage) {
    AiRig rig;
    rig.signInUser();
    const std::string media = "/v1/projects/" + rig.projectId + "/media";
    // Uploading takes two requests: this one announces the file and gets an address and a media
    // id, then the bytes go to that address by PUT.
    rig.server.route("POST", media, [&rig](const FakeHttpServer::Request&) {
        return Response::json({{"uploadUrl", rig.server.url("/blob")}, {"mediaId", "m-9"}});
    });
    rig.server.route("PUT", "/blob", Response::json({{"stored", true}}));
    rig.server.route("POST", "/v2/ai/command", [](const FakeHttpServer::Request& r) {
        // The presence of attachments tells the resend from the first request, so the thanks can
        // only come once the upload's id has been sent along.
        if (r.json().contains("attachments")) return Response::json({{"say", "Thanks, added."}});
        return Response::json({{"say", "I need the sound."}, {"needs_file", {{"kind", "audio"}}}});
    });
    const std::string file = (rig.root / "voice.wav").string();
    std::ofstream(file) << "RIFF....";
    std::vector<std::string> kinds;
    // The picker is one shared, replaceable function, so the current one is kept here and put back
    // once the click has been served.
    const AiFilePicker saved = aiFilePicker();
    // The lambda holds file and kinds by reference, so both have to live until the picker has been
    // called.
    aiFilePicker() = [&](std::string kind, QWidget*) -> QCoro::Task<std::optional<std::string>> {
        kinds.push_back(kind);
        co_return file;
    };
    AiAssistantTab tab(rig.env());
    tab.show();
    typeAndSend(tab, "Put my voice on it");
    // Both conditions are needed: the answer's message and the end of the run need not come
    // together, and the button is clicked straight after.
    ASSERT_TRUE(spinFor([&] { return tab.messages().size() == 2 && !tab.runState().busy; }));
    auto* need = tab.findChild<KvButton*>("ai-needs-file");
    ASSERT_TRUE(need && need->isVisible());
    QTest::mouseClick(need, Qt::LeftButton);
    ASSERT_TRUE(spinFor([&] { return tab.messages().size() == 3; }));
    aiFilePicker() = saved;
    EXPECT_EQ(kinds, std::vector<std::string>{"audio"});
    const auto announce = rig.server.requestsTo("POST", media);
    ASSERT_EQ(announce.size(), 1u);
    EXPECT_EQ(announce[0].json()["role"], "asset");
    const auto sent = rig.server.requestsTo("POST", "/v2/ai/command");
    // The resend repeats the first text and adds the new media id, so the user does not have to
    // type the request again.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].json()["text"], "Put my voice on it");
    EXPECT_EQ(sent[1].json()["attachments"], Json::array({"m-9"}));
    // The resend adds the answer only: user, answer, answer.
    EXPECT_TRUE(tab.messages()[0].mine);
    EXPECT_FALSE(tab.messages()[2].mine);
    EXPECT_EQ(tab.messages()[2].text, "Thanks, added.");
    EXPECT_TRUE(tab.attachments().empty());
    // Reads the same button object as before, so the tab has to hide it and not delete it.
    EXPECT_FALSE(need->isVisible());
}

TEST(AiAssistant, SignedOutShowsTheUserMessageAndTheSignInLineOnly) {
    AiRig rig;
    AiAssistantTab tab(rig.env());
    tab.show();
    typeAndSend(tab, "Hello");
    // The rig is never signed in here, so the run ends with an error while the user's message
    // stays in the list.
    ASSERT_TRUE(spinFor([&] { return !tab.runState().busy && tab.runState().error; }));
    EXPECT_EQ(tab.messages().size(), 1u);
    EXPECT_EQ(*tab.runState().error, "Sign in to your Tessaro account to use AI.");
    auto* retry = tab.findChild<QWidget*>("ai-retry");
    ASSERT_TRUE(retry);
    // The button exists but stays hidden, because trying again would fail in the same way until
    // the user signs in.
    EXPECT_FALSE(retry->isVisible());
    EXPECT_EQ(rig.server.requestCount(), 0u);
}

TEST(AiAssistant, CostLineFollowsTheWantedProviderAndItsKey) {
    struct Case {
        LlmProvider wanted;
        bool keyStored;
        std::optional<QString> line;
    };
    const std::vector<Case> cases = {
        {LlmProvider::openai, true, QString("Via your OpenAI key · estimated cost ≈ 0,02 €")},
        {LlmProvider::anthropic, true, QString("Via your Anthropic key · estimated cost ≈ 0,05 €")},
        {LlmProvider::openai, false, QString("No OpenAI key saved · Tessaro AI answers instead")},
        {LlmProvider::tessaro, false, std::nullopt},
    };
    for (const Case& c : cases) {
        auto store = std::make_shared<MemoryByok>();
        if (c.keyStored) store->keys[c.wanted] = "sk-1";
        // Extra overrides are added after the rig's own. Each case gets a new rig, because the key
        // store and the wanted provider are fixed when the container is made.
        AiRig rig(nullptr, true, {byokStoreProvider.overrideWithValue(std::shared_ptr<ByokStore>(store)),
                                  wantedLlmProvider.overrideWithValue(c.wanted)});
        (void)rig.container->read(byokProvider);
        // The stored keys are read asynchronously. A tab built before they arrive could show the
        // line for a missing key, so the test waits for the value first.
        ASSERT_TRUE(spinFor([&] { return rig.container->read(byokProvider).has_value(); }));
        AiAssistantTab tab(rig.env());
        tab.resize(600, 500);
        tab.show();
        auto* line = tab.findChild<QWidget*>("ai-cost-line");
        auto* text = tab.findChild<QLabel*>("ai-cost-text");
        ASSERT_TRUE(line && text);
        // With Tessaro's own AI wanted there is no key to report and no cost, so the whole line is
        // hidden instead of left blank.
        EXPECT_EQ(line->isVisible(), c.line.has_value());
        if (c.line) { EXPECT_EQ(text->toolTip(), *c.line); }
    }
}
