#pragma once
// os::AppLoop: the single main loop of a process, over the process-wide
// io::FdSelectManager. Windowing layers derive their own loop from
// os::AppLoopImpl and install it through the AppLoopBare constructor.

namespace io {
class FdSelectManager;
}

namespace os {

class AppLoopImpl {
public:
  explicit AppLoopImpl(io::FdSelectManager* manager) : manager(manager) {}
  virtual ~AppLoopImpl() = default;
  AppLoopImpl(const AppLoopImpl&) = delete;
  AppLoopImpl& operator=(const AppLoopImpl&) = delete;

  // Waits turn after turn until the quit flag is set.
  virtual void run();
  // Sets the quit flag and wakes the current wait at once.
  virtual void quit();

  io::FdSelectManager* getManager() const { return manager; }
  bool isQuitting() const { return quitFlag; }

protected:
  io::FdSelectManager* manager;
  bool quitFlag = false;
};

class AppLoop {
public:
  // The default loop over the process-wide manager. A second loop is a
  // fatal assertion ("!inst").
  AppLoop();
  virtual ~AppLoop();
  AppLoop(const AppLoop&) = delete;
  AppLoop& operator=(const AppLoop&) = delete;

  // Completes logging start-up, runs the implementation, returns the code
  // last given to exit().
  int run();
  // From inside the loop's thread: stores the code and makes run() return
  // once the current wait ends. Without a loop: fatal assertion ("inst").
  static void exit(int code);

  static AppLoop* instance();
  AppLoopImpl* getImpl() const { return impl; }

  // The process-wide manager of the main thread, made on first use and
  // destroyed at exit.
  static io::FdSelectManager* mainManager();

protected:
  struct Bare {};
  // For derived loops: registers the instance; the derived class installs
  // its implementation with setImpl (owned).
  explicit AppLoop(Bare);
  void setImpl(AppLoopImpl* i);

private:
  AppLoopImpl* impl = nullptr;
};

} // namespace os
