// Starts a program detached from the game (the system browser, a file
// manager). Arguments go to execvp as a vector, never through a shell.
#pragma once
#include <string>
#include <vector>

namespace ve {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // True when the program was started.
  virtual bool Launch(const std::vector<std::string>& argv) = 0;
};

class ProcessLauncher final : public Launcher {
 public:
  bool Launch(const std::vector<std::string>& argv) override;
};

// Remembers the argument vectors instead of starting anything.
class RecordingLauncher final : public Launcher {
 public:
  bool Launch(const std::vector<std::string>& argv) override {
    launched.push_back(argv);
    return succeed;
  }
  std::vector<std::vector<std::string>> launched;
  bool succeed = true;
};

}  // namespace ve
