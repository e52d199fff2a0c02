// The openers with a fake xdg-open alone on PATH, and the dialog commands through the command
// table with dialogs of the test's own.
#include "library/openers.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "common/path_text.h"
#include "common/task_pool.h"
#include "library/file_dialogs.h"
#include "store/document_store.h"
#include "store/json_codec.h"
#include "support/eventually.h"
#include "support/fake_app_handle.h"
#include "support/fake_programs.h"
#include "support/temp_home.h"

namespace velmar::testing {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::vector<std::string>>;
using nlohmann::json;

// The pids of this process's children, ended ones (zombies) included.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* entry = ::readdir(proc)) {
    // atoi gives 0 for entries that are not numbers, such as "self", so this leaves the process
    // folders.
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    // A process can end between the folder read and this open; it is then passed over.
    if (!std::getline(stat, line)) continue;
    // "pid (comm) state ppid ...": the name may hold blanks, so read after the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    pid_t parent = 0;
    // For "42 (a) b) Z 7" the scan starts after the last ')' and reads state Z and parent 7. The
    // state is read only to get to the parent.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
      found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// Gives each test its own home folder, a fake app handle and fake programs that log their
// arguments, so a test can compare exactly what was started.
class OpenersTest : public ::testing::Test {
 protected:
  std::filesystem::path make_file(const std::string& relative) {
    const auto path = home_.root() / relative;
    write_file(path, "x");
    return path;
  }

  // Must stay ahead of fakes_, whose initializer uses home_.root(); members are built in the order
  // they are declared.
  TempHome home_;
  FakeAppHandle app_;
  FakePrograms fakes_{VELMAR_FAKE_PROGRAM_DIR, home_.root() / "calls.log"};
};

TEST(PathParent, DropsTheLastComponent) {
  // An empty parent and no parent are different answers: "song.mp3" has the empty one, while "/"
  // and "" have none. Closing slashes and "." are skipped before the last component is dropped, so
  // "/music/rock//./" gives "/music".
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"/music/rock/song.mp3", "/music/rock"},
      {"/music/rock/", "/music"},
      {"/music/rock//./", "/music"},
      {"/music//rock", "/music"},
      {"/music", "/"},
      {"song.mp3", ""},
      {"a/b", "a"},
      {"/", std::nullopt},
      {"//", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(path_parent(path), parent) << path;
}

TEST_F(OpenersTest, ShowFileInFolderOpensTheParentOrSaysWhy) {
  const auto file = make_file("music/rock/song.mp3");
  const std::string rock = (home_.root() / "music/rock").string();
  EXPECT_TRUE(show_file_in_folder(app_, file.string()).ok());
  // A folder shows its own parent.
  EXPECT_TRUE(show_file_in_folder(app_, rock + "/").ok());
  EXPECT_EQ(fakes_.calls(), (Calls{{"xdg-open", rock}, {"xdg-open", (home_.root() / "music").string()}}));

  // A path that does not exist and a path without a parent fail with different texts: "/" exists,
  // but there is no folder above it to show.
  EXPECT_EQ(show_file_in_folder(app_, rock + "/missing.mp3").error(), "Dosya bulunamadı.");
  EXPECT_EQ(show_file_in_folder(app_, "").error(), "Dosya bulunamadı.");
  EXPECT_EQ(show_file_in_folder(app_, "/").error(), "Dosya dizini bulunamadı.");
  // Still the two calls from above, so the failed requests started no opener.
  EXPECT_EQ(fakes_.calls().size(), 2u);

  fakes_.exit_with(4);
  EXPECT_EQ(show_file_in_folder(app_, file.string()).error(), "Dizin açılamadı: exit status: 4");
  // PATH now names a folder that was not created, so xdg-open cannot be found and the start itself
  // fails with ENOENT, unlike the exit status above.
  setenv("PATH", (home_.root() / "no-opener").c_str(), 1);
  EXPECT_EQ(show_file_in_folder(app_, file.string()).error(),
            std::string("Dizin açılamadı: ") + std::strerror(ENOENT));
}

TEST_F(OpenersTest, PathsReachTheOpenerAsOneArgumentAndRunNothingElse) {
  // This file would appear if a shell ever ran one of the paths below.
  const auto marker = home_.root() / "PWNED";
  const std::string hostile_dir = (home_.root() / ("a; touch " + marker.string())).string();
  // The folder name holds slashes from the marker path, so it becomes several nested folders.
  // make_file puts the home folder in front again, hence the relative form.
  const auto file = make_file(std::filesystem::path(hostile_dir).lexically_relative(home_.root()) / "s.mp3");
  const std::string substitution = "$(touch " + marker.string() + ")";
  // Closes both kinds of quote and comments out the rest, so quoting the path for a shell would
  // not be enough.
  const std::string quoted = "x' \"; touch " + marker.string() + " #";

  EXPECT_TRUE(show_file_in_folder(app_, file.string()).ok());
  open_directory(app_, substitution);
  open_directory(app_, quoted);
  // A leading '-' would read as an option of the opener.
  open_directory(app_, "-x/y");
  EXPECT_EQ(fakes_.calls(), (Calls{{"xdg-open", hostile_dir},
                                   {"xdg-open", substitution},
                                   {"xdg-open", quoted},
                                   {"xdg-open", "./-x/y"}}));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(OpenersTest, OpenDirectoryWaitsForTheOpenerAndIgnoresHowItWent) {
  // The path is handed over without a check that it exists. The log is compared at once, which
  // works only because the call waits for the opener to end.
  open_directory(app_, "/does/not/exist");
  EXPECT_EQ(fakes_.calls(), (Calls{{"xdg-open", "/does/not/exist"}}));
  fakes_.exit_with(2);
  open_directory(app_, "/x");
  setenv("PATH", (home_.root() / "no-opener").c_str(), 1);
  open_directory(app_, "/y");
  // "/x" was logged although the opener failed, and "/y" never reached one, so two calls remain.
  EXPECT_EQ(fakes_.calls().size(), 2u);
  EXPECT_TRUE(children().empty());
}

TEST_F(OpenersTest, OpenConfigDirectoryCreatesTheDefaultDocumentOnAFreshDevice) {
  const auto config = FakeAppHandle::config_path();
  ASSERT_FALSE(std::filesystem::exists(config.parent_path()));
  ASSERT_TRUE(open_config_directory(app_).ok());
  EXPECT_EQ(read_file(config), write_document(AudioOutputsConfig{}));
  // The command returns without waiting for the opener, so its log line may come later.
  ASSERT_TRUE(eventually([&] { return fakes_.calls().size() == 1; }, 10s));
  EXPECT_EQ(fakes_.calls(), (Calls{{"xdg-open", config.parent_path().string()}}));
}

TEST_F(OpenersTest, OpenConfigDirectoryLeavesAnExistingDocumentByteForByte) {
  const auto config = FakeAppHandle::config_path();
  // The second text is not valid JSON: an existing document is neither repaired nor replaced by
  // the default one.
  for (const std::string stored : {std::string(R"({"settings":{"branch_name":"Şube"}})"), std::string("{ not json")}) {
    SCOPED_TRACE(stored);
    write_file(config, stored);
    ASSERT_TRUE(open_config_directory(app_).ok());
    EXPECT_EQ(read_file(config), stored);
  }
  ASSERT_TRUE(eventually([&] { return fakes_.calls().size() == 2; }, 10s));
}

TEST_F(OpenersTest, OpenConfigDirectoryDoesNotWaitButLeavesNoZombie) {
  // Keeps the opener running long enough to be seen as a child after the command has returned.
  fakes_.take_ms(3000);
  ASSERT_TRUE(open_config_directory(app_).ok());
  // Back before the opener has ended...
  EXPECT_EQ(children().size(), 1u);
  // ...and once it has, it is reaped.
  EXPECT_TRUE(eventually([] { return children().empty(); }, 10s));
  EXPECT_EQ(fakes_.calls().size(), 1u);
}

TEST_F(OpenersTest, OpenConfigDirectoryFailures) {
  app_.fail_data_dir("veri klasörü yok");
  const std::string store_error = audio_outputs_path(app_).error();
  EXPECT_EQ(open_config_directory(app_).error(), store_error);
  // Without this the next failure would again come from the data folder and not from the missing
  // opener.
  app_.clear_data_dir_error();

  setenv("PATH", (home_.root() / "no-opener").c_str(), 1);
  EXPECT_EQ(open_config_directory(app_).error(), std::string("Klasör açılamadı: ") + std::strerror(ENOENT));
  EXPECT_TRUE(fakes_.calls().empty());
}

// Stands in for the shell's dialogs: it returns the preset answer, where no value means cancelled,
// and records each request. The test keeps its own shared pointer, so it can change the answer
// between calls and read the records after the dialogs are taken out.
class RecordingDialogs final : public FileDialogs {
 public:
  std::optional<std::string> answer;
  std::vector<std::vector<FileDialogFilter>> file_calls;
  int directory_calls = 0;

  std::optional<std::string> pick_file(const std::vector<FileDialogFilter>& filters) override {
    file_calls.push_back(filters);
    return answer;
  }
  std::optional<std::string> pick_directory() override {
    ++directory_calls;
    return answer;
  }
};

TEST_F(OpenersTest, TheCommandsAnswerThroughTheTable) {
  TaskPool tasks(1);
  CommandRegistry registry;
  register_all_commands(registry);
  // Sends one command and hands back its reply. The result is read as soon as dispatch_command
  // returns, so a command without a reply by then counts as failed with "not answered".
  auto call = [&](std::string_view name, const json& args) {
    std::optional<CommandResult> result;
    EXPECT_TRUE(dispatch_command(registry, app_, tasks, name, args,
                                 [&](CommandResult r) { result.emplace(std::move(r)); }));
    return result.value_or(CommandResult(fail("not answered")));
  };

  // Until the shell puts in its dialogs, both answer as cancelled.
  EXPECT_EQ(call("select_file", json::object()).value(), "null");
  EXPECT_EQ(call("select_directory", json::object()).value(), "null");

  auto dialogs = std::make_shared<RecordingDialogs>();
  set_file_dialogs(dialogs);
  EXPECT_EQ(call("select_file", json::object()).value(), "null");
  // The bytes 0xFF and 0xFE are not valid UTF-8, which JSON text requires; each one arrives as
  // U+FFFD, written EF BF BD.
  dialogs->answer = std::string("/m/\xff\xfe song.mp3");
  EXPECT_EQ(json::parse(call("select_file", json::object()).value()), "/m/\xEF\xBF\xBD\xEF\xBF\xBD song.mp3");
  dialogs->answer = "/m/Şarkılar";
  EXPECT_EQ(json::parse(call("select_directory", {{"stray", 1}}).value()), "/m/Şarkılar");
  // The dialogs are set outside the fixture, so they are taken out here to keep them from later
  // tests.
  set_file_dialogs(nullptr);
  ASSERT_EQ(dialogs->file_calls.size(), 2u);
  ASSERT_EQ(dialogs->file_calls[0].size(), 1u);
  EXPECT_EQ(dialogs->file_calls[0][0].name, "Audio");
  EXPECT_EQ(dialogs->file_calls[0][0].extensions, (std::vector<std::string>{"mp3", "wav", "flac"}));
  EXPECT_EQ(dialogs->directory_calls, 1);

  EXPECT_EQ(call("open_directory", {{"path", "/nowhere"}}).value(), "null");
  EXPECT_EQ(call("open_directory", json::object()).error(), missing_key_text("open_directory", "path"));
  EXPECT_EQ(call("show_file_in_folder", {{"filePath", "/nowhere/x.mp3"}}).error(), "Dosya bulunamadı.");
  EXPECT_FALSE(call("show_file_in_folder", {{"filePath", 5}}).ok());
  EXPECT_EQ(call("open_config_directory", json::object()).value(), "null");
  // The two calls are open_directory and open_config_directory; the other requests failed before
  // an opener was started. The second one is not waited for, hence the polling.
  EXPECT_TRUE(eventually([&] { return fakes_.calls().size() == 2; }, 10s));
}

}  // namespace
}  // namespace velmar::testing
