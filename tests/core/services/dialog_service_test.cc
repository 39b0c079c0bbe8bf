/*
 * Drives the message, open and save commands with a fake backend, then checks the answer file and
 * log used for scripted dialogs. dialog_command parses the JSON arguments, hands the options and a
 * completion callback to the backend, and answers the reply once that callback runs. A path picked
 * for saving is also recorded in SavedPaths. The scripted part keeps its state in a file, so
 * successive calls depend on what the earlier ones left there.
 */
#include "core/services/dialog_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/test_support.h"

namespace inkmere {
namespace {

using nlohmann::json;
using testing::RecordingReply;

// Keeps the dialog open until the test answers it, as a user would.
struct HeldBackend : DialogBackend {
  void show_message(const MessageOptions& options, std::function<void(std::string)> done) override {
    message = options;
    // The callback is kept and not called, so a test can look at the reply while the dialog is
    // still open.
    answer_message = std::move(done);
  }
  void show_picker(const PickerOptions& options,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    picker = options;
    answer_picker = std::move(done);
  }
  // Empty until a dialog is shown, which lets a test prove that none was opened.
  std::optional<MessageOptions> message;
  std::optional<PickerOptions> picker;
  std::function<void(std::string)> answer_message;
  std::function<void(std::optional<std::vector<std::string>>)> answer_picker;
};

TEST(DialogService, MessageAnswersTheLabelPressedOnlyWhenPressed) {
  HeldBackend backend;
  SavedPaths saved;
  auto reply = std::make_shared<RecordingReply>();
  dialog_command(backend, saved, "message",
                 {{"message", "删除这个项目？"},
                  {"title", "确认"},
                  {"kind", "warning"},
                  {"okLabel", "删除"},
                  {"cancelLabel", "取消"}},
                 reply);
  // Stops the test here if no dialog was shown, since the lines below dereference the options.
  ASSERT_TRUE(backend.message);
  EXPECT_EQ(backend.message->message, "删除这个项目？");
  EXPECT_EQ(backend.message->title, "确认");
  EXPECT_EQ(backend.message->kind, MessageKind::warning);
  EXPECT_EQ(backend.message->ok_label, "删除");
  EXPECT_EQ(backend.message->cancel_label, "取消");
  EXPECT_EQ(reply->answers, 0);  // nothing answers before the user does
  backend.answer_message("取消");
  EXPECT_EQ(reply->answers, 1);
  EXPECT_EQ(reply->resolved, json("取消"));

  // With only the text given, the defaults are an OK button, no cancel button and the info kind.
  auto plain = parse_message_args({{"message", "已保存"}});
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->ok_label, "OK");
  EXPECT_FALSE(plain->cancel_label);
  EXPECT_EQ(plain->kind, MessageKind::info);
}

TEST(DialogService, PickersAnswerPathsOrNull) {
  struct Case {
    const char* command;
    json args;
    // No value stands for a picker the user cancelled.
    std::optional<std::vector<std::string>> chosen;
    json expected;
  };
  // The backend hands over a list in each case, but the page gets an array only when it asked for
  // multiple files. One chosen path otherwise arrives as a plain string, and a cancelled picker as
  // null.
  const Case cases[] = {
      {"open",
       {{"options", {{"directory", true}}}},
       std::vector<std::string>{"/m/media"},
       "/m/media"},
      {"open",
       {{"options", {{"multiple", true}}}},
       std::vector<std::string>{"/a.png", "/b.png"},
       json({"/a.png", "/b.png"})},
      {"open", json::object(), std::nullopt, nullptr},
      {"save", {{"options", {{"defaultPath", "剧本.txt"}}}}, std::nullopt, nullptr},
      {"save", json::object(), std::vector<std::string>{"/home/u/剧本.txt"}, "/home/u/剧本.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    HeldBackend backend;
    SavedPaths saved;
    auto reply = std::make_shared<RecordingReply>();
    dialog_command(backend, saved, c.command, c.args, reply);
    ASSERT_TRUE(backend.picker);
    EXPECT_EQ(reply->answers, 0);
    backend.answer_picker(c.chosen);
    ASSERT_EQ(reply->answers, 1);
    EXPECT_EQ(reply->resolved, c.expected);
    // Only a path chosen in a save picker may be written afterwards.
    const bool saved_path = std::string(c.command) == "save" && c.chosen;
    // A cancelled picker has no paths, so the loop body does not run for it. Paths from an open
    // picker must stay out of the saved set.
    for (const auto& path : c.chosen.value_or(std::vector<std::string>{})) {
      EXPECT_EQ(saved.contains(path), saved_path) << path;
    }
  }
}

TEST(DialogService, PickerOptionsAreRead) {
  auto options = parse_picker_args(
      "open", {{"options",
                {{"title", "选择图片"},
                 {"multiple", true},
                 {"filters", {{{"name", "图片"}, {"extensions", {"png", "jpg"}}}}}}}});
  ASSERT_TRUE(options.ok()) << options.error().message();
  EXPECT_EQ(options->mode, PickerMode::open_files);
  EXPECT_TRUE(options->multiple);
  EXPECT_EQ(options->title, "选择图片");
  ASSERT_EQ(options->filters.size(), 1u);
  EXPECT_EQ(options->filters[0].name, "图片");
  EXPECT_EQ(options->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
}

TEST(DialogService, BadArgumentsRejectWithoutADialog) {
  // In order: the message text is missing, the kind is unknown, a flag is a string, an extension
  // is written as a pattern instead of bare like "png", the options are no object, a default path
  // holds a NUL, and the command does not exist. The length 12 keeps the part of the path after
  // the NUL.
  const std::pair<const char*, json> cases[] = {
      {"message", {{"title", "x"}}},
      {"message", {{"message", "x"}, {"kind", "question"}}},
      {"open", {{"options", {{"directory", "yes"}}}}},
      {"open", {{"options", {{"filters", {{{"name", "x"}, {"extensions", {"*.png"}}}}}}}}},
      {"save", {{"options", 5}}},
      {"save", {{"options", {{"defaultPath", std::string("/tmp/a\0b.txt", 12)}}}}},
      {"confirm", json::object()},
  };
  for (const auto& [command, args] : cases) {
    SCOPED_TRACE(std::string(command) + " " + args.dump());
    HeldBackend backend;
    SavedPaths saved;
    auto reply = std::make_shared<RecordingReply>();
    dialog_command(backend, saved, command, args, reply);
    EXPECT_FALSE(backend.message || backend.picker);
    // The rejection arrives at once and exactly once, without any callback from the backend.
    EXPECT_EQ(reply->answers, 1);
    EXPECT_TRUE(reply->rejected);
  }
}

TEST(DialogService, ScriptedAnswersAreTakenInOrder) {
  const testing::TempDir tmp;
  const std::filesystem::path script = tmp / "dialog-script.json";
  // A script file that does not exist is no error; the result is just empty.
  auto none = take_scripted_answer(script);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  std::ofstream(script) << R"([{"button":"删除"},{"cancel":true}])";
  // The outer star opens the Result and the inner one the optional. Taking an answer removes it
  // from the file: of the two entries the first call gets the button, the second the cancel, and
  // the third finds nothing left.
  EXPECT_EQ(**take_scripted_answer(script), json({{"button", "删除"}}));
  EXPECT_EQ(**take_scripted_answer(script), json({{"cancel", true}}));
  EXPECT_FALSE(*take_scripted_answer(script));

  // Opening the stream again truncates the used-up script. An object where the list of answers
  // belongs is an error, unlike an empty list.
  std::ofstream(script) << "{}";
  EXPECT_FALSE(take_scripted_answer(script).ok());
}

TEST(DialogService, ShownDialogsAreLoggedOneLineEach) {
  const testing::TempDir tmp;
  const std::filesystem::path script = tmp / "dialog-script.json";
  log_scripted_dialog(script, {{"dialog", "message"}, {"message", "生成失败：HTTP 401"}});
  log_scripted_dialog(script, {{"dialog", "save"}, {"defaultPath", "a\nb.txt"}});
  // The log's name is the script's name with ".log" added. The line break in the path is written
  // as an escape, so one dialog stays on one line, and the keys come out sorted, which puts
  // defaultPath before dialog.
  EXPECT_EQ(testing::read_text(tmp / "dialog-script.json.log"),
            "{\"dialog\":\"message\",\"message\":\"生成失败：HTTP 401\"}\n"
            "{\"defaultPath\":\"a\\nb.txt\",\"dialog\":\"save\"}\n");
}

}  // namespace
}  // namespace inkmere
