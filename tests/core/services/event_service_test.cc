/*
 * Checks how the event hub registers listeners, delivers events and forgets listeners whose page
 * has gone. A listen command names its handler as "__CHANNEL__:" and an id, and the CallContext
 * turns that id into a Channel. An emit then sends each matching listener a JSON text with the
 * event, the listener's id and the payload. The fake channels parse and keep those texts, so the
 * tests read deliveries straight from them.
 */
#include "core/services/event_service.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace inkmere {
namespace {

using nlohmann::json;

struct PageChannel : Channel {
  Status send(std::string_view text) override {
    // A gone channel fails here and in status(), so the hub can notice it while sending or by
    // asking without sending.
    if (gone) return unavailable("the page is gone");
    messages.push_back(json::parse(text));
    return Ok{};
  }
  Status status() const override { return gone ? unavailable("the page is gone") : Status(Ok{}); }
  std::vector<json> messages;
  bool gone = false;
};

// The calling document, whose channels are opened on first use.
struct FakeDocument {
  CallContext context() {
    // The lambda keeps a pointer to this document, so the document must outlive the context made
    // from it.
    return CallContext([this](std::string_view id) -> std::shared_ptr<Channel> {
      // The reference points into the map, so a channel made on first use is stored and the same
      // id later yields the same one.
      auto& channel = channels[std::string(id)];
      if (!channel) channel = std::make_shared<PageChannel>();
      return channel;
    });
  }
  std::map<std::string, std::shared_ptr<PageChannel>> channels;
};

TEST(EventService, ListenEmitUnlisten) {
  EventHub hub;
  FakeDocument page;
  const CallContext call = page.context();
  auto any =
      event_command(hub, call, "listen", {{"event", "board-saved"}, {"handler", "__CHANNEL__:1"}});
  auto main_only = event_command(
      hub, call, "listen",
      {{"event", "board-saved"}, {"target", {{"label", "main"}}}, {"handler", "__CHANNEL__:2"}});
  auto other =
      event_command(hub, call, "listen", {{"event", "other"}, {"handler", "__CHANNEL__:3"}});
  ASSERT_TRUE(any.ok() && main_only.ok() && other.ok());
  // The id is the handle for unlisten, so two listeners of one event need different ones.
  EXPECT_NE(*any, *main_only);

  // A plain emit reaches both listeners of the event, including the one that asked for a target.
  ASSERT_TRUE(
      event_command(hub, call, "emit", {{"event", "board-saved"}, {"payload", {{"id", "b1"}}}})
          .ok());
  // An emit to "settings" skips the listener bound to "main" but still reaches the one registered
  // without a target.
  ASSERT_TRUE(event_command(hub, call, "emit_to",
                            {{"target", "settings"}, {"event", "board-saved"}, {"payload", 2}})
                  .ok());
  EXPECT_EQ(
      page.channels["1"]->messages,
      (std::vector<json>{{{"event", "board-saved"}, {"id", *any}, {"payload", {{"id", "b1"}}}},
                         {{"event", "board-saved"}, {"id", *any}, {"payload", 2}}}));
  EXPECT_EQ(page.channels["2"]->messages.size(), 1u);  // not the one for "settings"
  EXPECT_TRUE(page.channels["3"]->messages.empty());

  ASSERT_TRUE(
      event_command(hub, call, "unlisten", {{"event", "board-saved"}, {"eventId", *any}}).ok());
  ASSERT_TRUE(event_command(hub, call, "emit", {{"event", "board-saved"}}).ok());
  EXPECT_EQ(page.channels["1"]->messages.size(), 2u);
  EXPECT_EQ(page.channels["2"]->messages.size(), 2u);
  // An emit without a payload delivers null, not a message that lacks the key.
  EXPECT_EQ(page.channels["2"]->messages.back()["payload"], nullptr);
}

TEST(EventService, AListenerWhosePageIsGoneIsDropped) {
  EventHub hub;
  FakeDocument page;
  const CallContext call = page.context();
  ASSERT_TRUE(
      event_command(hub, call, "listen",
                    {{"event", std::string(k_file_drop_event)}, {"handler", "__CHANNEL__:7"}})
          .ok());
  page.channels["7"]->gone = true;
  hub.emit(k_file_drop_event, {{"paths", {"/a.png"}}});
  // The channel works again before the second emit. A listener that was still registered would now
  // receive "/b.png", so the empty list proves that the failed first send removed it.
  page.channels["7"]->gone = false;
  hub.emit(k_file_drop_event, {{"paths", {"/b.png"}}});
  EXPECT_TRUE(page.channels["7"]->messages.empty());
}

TEST(EventService, ListenersOfAPageThatIsGoneGoWhenTheNextPageListens) {
  // A page that reloads listens again each time; the listeners of the pages before it must not
  // pile up, also when their events are never emitted.
  EventHub hub;
  std::vector<std::shared_ptr<PageChannel>> page;  // the channels of the current page
  for (int reload = 0; reload < 5; ++reload) {
    for (auto& channel : page) channel->gone = true;
    page.clear();
    for (const char* event : {"board-saved", "other"}) {
      page.push_back(std::make_shared<PageChannel>());
      hub.listen(event, "", page.back());
    }
  }
  // Ten listens were made, two for each of five pages, and only the last page's two remain.
  // Nothing was emitted up to here, so the hub must have dropped the others while listening.
  EXPECT_EQ(hub.size(), 2u);
  hub.emit("board-saved", json(1));
  ASSERT_EQ(page[0]->messages.size(), 1u);
  // Ids are not reused after listeners are dropped: four earlier pages took 1 to 8, so the first
  // listener of the fifth page has 9.
  EXPECT_EQ(page[0]->messages[0], json::parse(R"({"event":"board-saved","id":9,"payload":1})"));
}

TEST(EventService, AFileNameThatIsNotTextStillReachesTheListener) {
  EventHub hub;
  FakeDocument page;
  const CallContext call = page.context();
  ASSERT_TRUE(
      event_command(hub, call, "listen",
                    {{"event", std::string(k_file_drop_event)}, {"handler", "__CHANNEL__:1"}})
          .ok());
  // Desktop file names are bytes; a GBK name is no UTF-8 and must not take the emit down.
  hub.emit(k_file_drop_event, {{"paths", {std::string("/tmp/\xB0\xA1.png")}}});
  ASSERT_EQ(page.channels["1"]->messages.size(), 1u);
  // Each of the two bytes that are not UTF-8 becomes its own replacement character, EF BF BD, and
  // the rest of the name is kept.
  EXPECT_EQ(page.channels["1"]->messages[0]["payload"]["paths"][0],
            "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD.png");
}

TEST(EventService, BadArguments) {
  EventHub hub;
  FakeDocument page;
  const CallContext call = page.context();
  // In order: a space in the event name, an empty name, a handler without the channel prefix, a
  // prefix without an id, an event id given as a string, a missing target, and a target that is a
  // number.
  const std::pair<const char*, json> cases[] = {
      {"listen", {{"event", "a b"}, {"handler", "__CHANNEL__:1"}}},
      {"listen", {{"event", ""}, {"handler", "__CHANNEL__:1"}}},
      {"listen", {{"event", "x"}, {"handler", "callback-1"}}},
      {"listen", {{"event", "x"}, {"handler", "__CHANNEL__:"}}},
      {"unlisten", {{"event", "x"}, {"eventId", "1"}}},
      {"emit_to", {{"event", "x"}}},
      {"emit", {{"event", "x"}, {"target", 3}}},
  };
  for (const auto& [command, args] : cases) {
    SCOPED_TRACE(std::string(command) + " " + args.dump());
    auto result = event_command(hub, call, command, args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code(), ErrorCode::invalid_argument);
  }
}

}  // namespace
}  // namespace inkmere
