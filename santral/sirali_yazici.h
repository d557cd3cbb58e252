#pragma once
// Files written in order by a thread of their own. Work that must not run under the
// exchange's lock (appending a line, replacing a small file) is encoded under it and
// queued with koy; the queue's order is the order of the koy calls, so callers that queue
// under the lock get their writes in the order of their state changes. Each job gets an
// ordering number; biten() tells how far the thread has come, so a reply that must not
// overtake a write (an acknowledged SMS, a finished call in the history) waits for it.
//
// Whole-file snapshots carry a key (the file's path): a snapshot is skipped when a newer
// one with the same key is already queued behind it, so an older snapshot never
// overwrites a newer one and a burst of changes costs one write. Jobs without a key
// (appends) all run, in order.
//
// Threading: every function may be called from any thread; koy never waits on a file (the
// queue has its own short lock). Jobs and callbacks run on the writer thread with no
// lock held. bekle() must never be called with the exchange's lock held.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace santral {

class SiraliYazici {
 public:
  static constexpr std::size_t kBaytSiniri = 64u << 20;  // bytes of queued work

  // `dustu` is called (on the thread of koy) with the number of jobs dropped so far when
  // the queue is full; the caller rate-limits its log line.
  explicit SiraliYazici(std::function<void(std::uint64_t)> dustu = {}, std::size_t baytSiniri = kBaytSiniri);
  // Runs everything queued, then stops the thread.
  ~SiraliYazici();
  SiraliYazici(const SiraliYazici&) = delete;
  SiraliYazici& operator=(const SiraliYazici&) = delete;

  // Queues `is` (accounted as `boy` bytes). A non-empty `anahtar` marks a whole-file
  // snapshot (see above). Returns the job's ordering number, or 0 when the queue already
  // holds `baytSiniri` bytes and the job was dropped.
  std::uint64_t koy(std::string anahtar, std::size_t boy, std::function<void()> is);
  // The number of the newest job queued, and of the newest job done (or skipped).
  std::uint64_t konan() const;
  std::uint64_t biten() const;
  // Waits until job `sira` is done; bekle() waits for everything queued before the call.
  void bekle(std::uint64_t sira);
  void bekle() { bekle(konan()); }
  // Calls `f` once job `sira` is done: at once on this thread when it is, otherwise on the
  // writer thread.
  void haberVer(std::uint64_t sira, std::function<void()> f);

 private:
  struct Is {
    std::uint64_t sira = 0;
    std::string anahtar;
    std::size_t boy = 0;
    std::function<void()> yap;
  };
  void calis();

  std::function<void(std::uint64_t)> dustu_;
  const std::size_t baytSiniri_;
  mutable std::mutex mu_;
  std::condition_variable cv_;       // work queued, or stopping
  std::condition_variable bittiCv_;  // a job done
  std::deque<Is> kuyruk_;
  std::map<std::string, std::uint64_t> enYeni_;  // key -> number of its newest queued snapshot
  std::multimap<std::uint64_t, std::function<void()>> haberler_;
  std::size_t bayt_ = 0;
  std::uint64_t konan_ = 0, biten_ = 0, dusen_ = 0;
  bool dur_ = false;
  std::thread is_;
};

}  // namespace santral
