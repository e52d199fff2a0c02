#pragma once
// What the black list tells the server, behind a seam: the remote link (a module above the
// library) puts in the real reporter at start-up, tests put in a recording one. The call returns
// at once; the network work runs in a task of the reporter's own, and its failure never reaches
// the caller.

#include <memory>

#include <nlohmann/json.hpp>

namespace velmar {

class AppHandle;

class BlackListReporter {
 public:
  virtual ~BlackListReporter() = default;

  // A file was put on the black list; the payload holds description, file_name, file_path,
  // source, user_id and username. The outcome is printed, never handed back.
  virtual void sync_black_list_save(const AppHandle& app, const nlohmann::json& payload) = 0;
};

// The reporter in use; one that drops every report until set_black_list_reporter is called.
std::shared_ptr<BlackListReporter> black_list_reporter();
// Replaces the reporter in use (null puts back the dropping one).
void set_black_list_reporter(std::shared_ptr<BlackListReporter> replacement);

}  // namespace velmar
