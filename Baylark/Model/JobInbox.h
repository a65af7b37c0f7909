#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace baylark {

// Jobs handed from any thread to the thread that made the inbox, run by that thread's Qt event
// loop one at a time, in the order they came (a job posted by a job runs after the ones before
// it). They wait in a queue of ours and the loop is woken through an eventfd: work crosses
// threads only through our own mutex, never inside Qt's event objects, whose locks the thread
// sanitizer cannot see. Destroy it on the thread that made it.
class JobInbox {
public:
  JobInbox();
  ~JobInbox();
  JobInbox(const JobInbox &) = delete;
  JobInbox &operator=(const JobInbox &) = delete;

  void post(std::function<void()> job);

private:
  void run();

  std::mutex lock_;
  std::deque<std::function<void()>> jobs_;
  int wakeFd_ = -1;
  std::unique_ptr<QSocketNotifier> wake_;
};

} // namespace baylark
